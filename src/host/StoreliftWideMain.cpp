/*
 * Passes the tool routine and the wide arguments to YSMainUTF8 and returns its result.
 */
#include "host/YSMainInternal.h"
#include "upgrade/ToolMain.h"

int storeliftWideMain(int argc, char16_t** argv) { return YSMainUTF8(toolMain, argc, argv); }
