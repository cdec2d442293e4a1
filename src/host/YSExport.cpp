#include "host/YSMainInternal.h"
#include "upgrade/ToolMain.h"

namespace {

// The tool's wide-character entry: the host frame hands it the split command
// line, and it converts the arguments for the tool routine.
int storeliftWideMain(int argc, char16_t** argv) { return YSMainUTF8(toolMain, argc, argv); }

}  // namespace

// The library's one export (host/storelift.map, host/storelift.def).
// Whatever the launcher passes is not read: the arguments come from the
// process's command line.
__attribute__((visibility("default"))) int main() { return YSMain(storeliftWideMain); }
