#pragma once

#include <string_view>

#include "base/WbExport.h"

// The one line at the bottom of a terminal's standard error that a long step
// redraws in place. Lines written through writeStandardError take it away
// first, and the next redraw brings it back below them, so a log line and
// the status never share a line. Only carriage returns and spaces are
// written, which every terminal understands. Safe to call from any thread.
namespace wb {

// Replaces the status line with the text (one line, no line end).
WB_EXPORT void showStatusLine(std::string_view text) noexcept;
// Blanks the status line, if one is shown, and leaves the cursor at the
// start of the line.
WB_EXPORT void clearStatusLine() noexcept;
// Writes whole lines to standard error, below nothing but what was there.
WB_EXPORT void writeStandardError(std::string_view text) noexcept;

}  // namespace wb
