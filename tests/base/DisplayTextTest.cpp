/*
 * Checks how text is made fit to show: control characters, bidi and line-separator characters,
 * invalid UTF-8 and the backslash come out as visible escapes, while ordinary text in other
 * languages passes unchanged. Each table row goes through the UTF-8 function and through a
 * platform string, and both must give the same shown text. The format tests then check that the
 * escaping reaches arguments and collection members.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/WbCollections.h"
#include "base/WbDisplayText.h"
#include "base/WbString.h"

namespace base_test {
namespace {

struct EscapeCase {
  const char* label;
  std::string raw;
  std::string shown;
};

void PrintTo(const EscapeCase& c, std::ostream* out) { *out << c.label; }

class DisplayEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(DisplayEscape, ShowsTheTextSafely) {
  EXPECT_EQ(wb::displayEscapedUTF8(GetParam().raw), GetParam().shown);
  // A platform string gives the same, the bytes behind its escaped
  // surrogates included.
  EXPECT_EQ(wb::displayEscaped(WbString(GetParam().raw)).utf8Lossy(), GetParam().shown);
}

// Some literals are split because a hex escape takes every hex digit that follows it: "\xae"
// joined to "b" would read as one escape. The zero byte is appended with + because the constructor
// would stop at it inside the literal.
const EscapeCase kEscapeCases[] = {
    {"PlainTextStays", "/home/a b/store-1.x", "/home/a b/store-1.x"},
    {"OtherLanguagesStay", "caf\xc3\xa9 \xe2\x98\x83 \xf0\x9f\x98\x80",
     "caf\xc3\xa9 \xe2\x98\x83 \xf0\x9f\x98\x80"},
    {"NamedControls", "a\nb\tc\rd\a\b\v\f", "a\\nb\\tc\\rd\\a\\b\\v\\f"},
    {"BackslashIsDoubled", "a\\nb", "a\\\\nb"},
    {"EscAndOtherC0", std::string("\x1b[2J\x01\x1f") + '\0', "\\x1b[2J\\x01\\x1f\\x00"},
    {"Delete", "a\x7f", "a\\x7f"},
    {"C1Controls", "\xc2\x80\xc2\x9b[2J\xc2\x9f", "\\xc2\\x80\\xc2\\x9b[2J\\xc2\\x9f"},
    {"NextToC1IsALetter", "\xc2\xa0\xc2\xa9", "\xc2\xa0\xc2\xa9"},
    {"BidiOverrides",
     "a\xe2\x80\xae"
     "b\xe2\x81\xa6"
     "c",
     "a\\xe2\\x80\\xae"
     "b\\xe2\\x81\\xa6"
     "c"},
    {"LineSeparator",
     "a\xe2\x80\xa8"
     "b",
     "a\\xe2\\x80\\xa8"
     "b"},
    {"InvalidBytes", "a\xff\xc3(\xe2\x82", "a\\xff\\xc3(\\xe2\\x82"},
    {"OverlongAndSurrogate", "\xc0\xaf\xed\xa0\x80", "\\xc0\\xaf\\xed\\xa0\\x80"},
};

INSTANTIATE_TEST_SUITE_P(Texts, DisplayEscape, ::testing::ValuesIn(kEscapeCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Only the arguments come from outside: the format's own text, line feeds
// included, is kept, and a collection keeps its layout with its strings
// escaped inside it.
TEST(DisplayFormat, EscapesTheArgumentsAndKeepsTheFormat) {
  EXPECT_EQ(WbString::displayStringWithFormat("name : %@\nwhere: %s %S\n", WbString("a\nb"),
                                              "c\x1b", u"d\r")
                .utf8Lossy(),
            "name : a\\nb\nwhere: c\\x1b d\\r\n");
  WbArray frames;
  frames.addObject(std::make_shared<WbString>("frame\none"));
  EXPECT_EQ(WbString::displayStringWithFormat("%@", frames).utf8Lossy(),
            "(\n    \"frame\\none\"\n)");
  // The plain formatter keeps the raw line feed, so escaping belongs to the display variant alone.
  EXPECT_EQ(WbString::stringWithFormat("%@", WbString("a\nb")).utf8Lossy(), "a\nb");
}

}  // namespace
}  // namespace base_test
