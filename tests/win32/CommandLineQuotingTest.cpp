/*
 * Checks that a command line built by commandLineFromArguments splits back into the same
 * arguments, with CommandLineToArgvW as the splitter. Both sides are compared as UTF-16, so the
 * expected text comes from decodeUTF8WithEscapes, whose handling of invalid bytes is tested on its
 * own. The program name has separate cases because other quoting rules apply to it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win32/Win32.h"

namespace win32_test {
namespace {
std::vector<std::u16string> split(const std::u16string& line) {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
  // An empty result stands for a failed split; it cannot pass as a match, since the tests expect
  // at least one argument.
  if (argv == nullptr) return {};
  // The strings are copied before LocalFree releases the block that holds them.
  std::vector<std::u16string> arguments(argv, argv + count);
  LocalFree(argv);
  return arguments;
}

std::vector<std::u16string> decoded(const std::vector<std::string_view>& arguments) {
  std::vector<std::u16string> text;
  for (const auto argument : arguments) text.push_back(win32::decodeUTF8WithEscapes(argument));
  return text;
}

TEST(CommandLineQuoting, EveryArgumentComesBackExactly) {
  // The first entry is the program name, kept plain here. Two literals are split because a hex
  // escape would otherwise swallow the following e or b as another digit.
  const std::vector<std::string_view> arguments = {
      "/usr/bin/storelift",
      "",
      "plain",
      "two words",
      "\ttab",
      "line\nfeed",
      "quote\"inside",
      "\"",
      "\"\"",
      "trailing\\",
      "trailing\\\\",
      "space and trailing\\",
      "back\\slash",
      "\\\"",
      "\\\\\"x\\\\\"",
      "a\"b\"\" c d",
      "-DataDirectory",
      "/home/gr\xc3\xbc\xc3\x9f"
      "e/\xf0\x9d\x84\x9e",
      "bad\xff\xfe"
      "bytes",
  };
  const std::u16string line = win32::commandLineFromArguments(arguments);
  EXPECT_EQ(split(line), decoded(arguments)) << "line: " << std::string(line.begin(), line.end());
}

struct ProgramNameCase {
  const char* label;
  std::string_view name;
  std::u16string expected;
};

void PrintTo(const ProgramNameCase& c, std::ostream* out) { *out << c.label; }

class ProgramNameQuoting : public testing::TestWithParam<ProgramNameCase> {};

// The splitter knows no escapes in the program name: a name with a quote in
// it comes back only while it has no blank and does not start with the
// quote. Otherwise its quotes are lost, but no argument moves.
TEST_P(ProgramNameQuoting, KeepsTheArgumentsInPlace) {
  const std::vector<std::string_view> arguments = {GetParam().name, "next", "a b"};
  const std::vector<std::u16string> parsed = split(win32::commandLineFromArguments(arguments));
  EXPECT_EQ(parsed, (std::vector<std::u16string>{GetParam().expected, u"next", u"a b"}));
}

// The quote in odd"name survives, as the name has no blank; in odd "name it is dropped. A
// backslash ending the name comes back single.
INSTANTIATE_TEST_SUITE_P(
    Names, ProgramNameQuoting,
    testing::Values(ProgramNameCase{"Plain", "/bin/tool", u"/bin/tool"},
                    ProgramNameCase{"WithABlank", "/my tools/tool", u"/my tools/tool"},
                    ProgramNameCase{"Empty", "", u""},
                    ProgramNameCase{"TrailingBackslash", "back\\slash\\", u"back\\slash\\"},
                    ProgramNameCase{"QuoteInside", "odd\"name", u"odd\"name"},
                    ProgramNameCase{"QuoteAfterABlank", "odd \"name", u"odd name"},
                    ProgramNameCase{"Quoted", "\"quoted\"", u"quoted"}),
    [](const auto& info) { return std::string(info.param.label); });

// An invalid byte becomes 0xDC00 plus its value, so 0x80 turns into 0xDC80.
TEST(CommandLineQuoting, InvalidBytesBecomeLoneSurrogates) {
  EXPECT_EQ(win32::decodeUTF8WithEscapes("a\x80\xff"), (std::u16string{u'a', 0xDC80, 0xDCFF}));
  // Overlong forms, encoded surrogates, values past U+10FFFF and cut-off
  // sequences are not UTF-8: each of their bytes is escaped.
  EXPECT_EQ(win32::decodeUTF8WithEscapes("\xc0\xaf"), (std::u16string{0xDCC0, 0xDCAF}));
  // These three bytes would encode the surrogate U+D800.
  EXPECT_EQ(win32::decodeUTF8WithEscapes("\xed\xa0\x80"), (std::u16string{0xDCED, 0xDCA0, 0xDC80}));
  // These would encode U+110000, one past the limit.
  EXPECT_EQ(win32::decodeUTF8WithEscapes("\xf4\x90\x80\x80"),
            (std::u16string{0xDCF4, 0xDC90, 0xDC80, 0xDC80}));
  EXPECT_EQ(win32::decodeUTF8WithEscapes("\xe2\x98"), (std::u16string{0xDCE2, 0xDC98}));
  // U+1D11E needs a pair: less 0x10000 it is 0xD11E, whose upper ten bits 0x34 give 0xD834 and
  // lower ten 0x11E give 0xDD1E.
  EXPECT_EQ(win32::decodeUTF8WithEscapes("\xe2\x98\x83\xf0\x9d\x84\x9e"),
            (std::u16string{0x2603, 0xD834, 0xDD1E}));
}
}  // namespace
}  // namespace win32_test
