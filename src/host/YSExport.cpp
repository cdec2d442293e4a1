#include "host/YSMainInternal.h"

// The library's one export. Whatever the launcher passes is not read: the
// arguments come from the process's command line.
__attribute__((visibility("default"))) int main() { return YSMain(storeliftWideMain); }
