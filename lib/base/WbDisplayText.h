#pragma once

#include <string>
#include <string_view>

#include "base/WbExport.h"
#include "base/WbString.h"

namespace wb {
// Text from outside the tool (paths, entry names, client identifiers,
// reasons that carry them) made safe to put in a line that a person reads on
// a terminal or in a log: nothing in it can end the line, forge another one,
// reach the terminal as a control sequence, or turn the order of what
// follows it around. A backslash becomes "\\"; BEL, BS, TAB, LF, VT, FF and
// CR become "\a", "\b", "\t", "\n", "\v", "\f" and "\r"; every other byte of
// a C0 control, DEL, a C1 control, a bidirectional formatting character
// (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069), a line or
// paragraph separator (U+2028, U+2029) or of a sequence that is not UTF-8
// becomes "\xHH" in lower case. Everything else, other languages' letters
// included, stays as it is.
WB_EXPORT std::string displayEscapedUTF8(std::string_view bytes);
// The same for a platform string, the bytes behind its escaped surrogates
// included.
WB_EXPORT WbString displayEscaped(const WbString& text);
}  // namespace wb
