#pragma once

#include <cstdint>

#include "upgrade/ToolMain.h"

// The host frame between the exported main and the tool routine.
inline constexpr std::int32_t YSHostFailureCode = kToolFailureStatus;

// The application the tool's preferences belong to
// ($XDG_CONFIG_HOME/storelift/preferences.json).
inline constexpr const char* kStoreliftApplicationName = "storelift";

using YSWideMain = int (*)(int argc, char16_t** argv);
using YSUTF8Main = int (*)(int argc, const char* const* argv);

// Nothing thrown leaves these two: what they catch is reported to the system
// log and the result is YSHostFailureCode.
int YSMain(YSWideMain wideMain) noexcept;
unsigned long YSSetHeapTerminationOnCorruption();
int mainNative(YSWideMain wideMain, int argc, char16_t** argv) noexcept;
int hostMain(YSWideMain wideMain, int argc, char16_t** argv);
unsigned long YSLoadCorvaneLibrary();
class WbException;
void YSReportException(const WbException& exception);
int YSMainUTF8(YSUTF8Main routine, int argc, char16_t** argv);
