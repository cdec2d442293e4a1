/*
 * Checks CommandLineToArgvW against a table of lines and their expected arguments, then with an
 * empty line and with missing parameters. For each successful call split() copies the strings,
 * checks the closing null pointer and lets the deleter check the release, so the table tests the
 * memory rules too.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "win32/Win32.h"

namespace win32_test {
namespace {
struct LocalFreeDeleter {
  // LocalFree answers null on success, and unique_ptr does not call this for a null pointer.
  void operator()(LPWSTR* block) const { EXPECT_EQ(LocalFree(block), nullptr); }
};

std::vector<std::u16string> split(const std::u16string& line) {
  // Starts at -1 so that a count left unset differs from a real one.
  int count = -1;
  const std::unique_ptr<LPWSTR, LocalFreeDeleter> argv(CommandLineToArgvW(line.c_str(), &count));
  // ASSERT_NE would need a void function, so the check below returns early instead.
  EXPECT_NE(argv, nullptr);
  if (!argv) return {};
  std::vector<std::u16string> arguments(argv.get(), argv.get() + count);
  // count leaves out the terminator, so index count is still inside the array.
  EXPECT_EQ(argv.get()[count], nullptr) << "the array ends with a null pointer";
  return arguments;
}

struct SplitCase {
  const char* label;
  std::u16string line;
  std::vector<std::u16string> arguments;
};

void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.label; }

class CommandLineToArgvExamples : public testing::TestWithParam<SplitCase> {};

// Backslashes are special only before a quote. Three of them and a quote make one backslash and a
// literal quote, so a\\\"b gives a\"b. Four make two backslashes, and the quote then opens a
// quoted part, so a\\\\"b c" gives a\\b c. Inside quotes a doubled quote yields one quote and the
// quoting goes on, so a"b"" c d stays a single argument.
TEST_P(CommandLineToArgvExamples, SplitsAsDocumented) {
  EXPECT_EQ(split(GetParam().line), GetParam().arguments);
}

// The documented examples of the Windows argument rules, behind a program
// name, then the rules of the program name itself.
INSTANTIATE_TEST_SUITE_P(
    DocumentedRules, CommandLineToArgvExamples,
    testing::Values(
        SplitCase{"QuotedArgumentWithBlanks", uR"(p "a b c" d e)", {u"p", u"a b c", u"d", u"e"}},
        SplitCase{"QuotedArgumentWithoutBlanks", uR"(p "abc" d e)", {u"p", u"abc", u"d", u"e"}},
        SplitCase{"EscapedQuoteAndBackslashInQuotes",
                  uR"(p "ab\"c" "\\" d)",
                  {u"p", uR"(ab"c)", uR"(\)", u"d"}},
        SplitCase{"ThreeBackslashesBeforeALetter",
                  uR"(p a\\\b d"e f"g h)",
                  {u"p", uR"(a\\\b)", u"de fg", u"h"}},
        SplitCase{"TwoBackslashesBeforeALetter",
                  uR"(p a\\b d"e f"g h)",
                  {u"p", uR"(a\\b)", u"de fg", u"h"}},
        SplitCase{
            "ThreeBackslashesBeforeAQuote", uR"(p a\\\"b c d)", {u"p", uR"(a\"b)", u"c", u"d"}},
        SplitCase{"FourBackslashesBeforeAQuote",
                  uR"(p a\\\\"b c" d e)",
                  {u"p", uR"(a\\b c)", u"d", u"e"}},
        SplitCase{"DoubledQuoteInsideQuotes", uR"(p a"b"" c d)", {u"p", uR"(ab" c d)"}},
        SplitCase{"EmptyQuotedArgument", u"p \"\" b", {u"p", u"", u"b"}},
        SplitCase{"UnterminatedQuote", u"p \"a b", {u"p", u"a b"}},
        SplitCase{"TabsAndTrailingBlanks", u"p\ta\t\tb   ", {u"p", u"a", u"b"}},
        SplitCase{"LineFeedIsNotABlank", u"p a\nb", {u"p", u"a\nb"}},
        SplitCase{"QuotedProgramName",
                  uR"("C:\Program Files\tool.exe" x)",
                  {uR"(C:\Program Files\tool.exe)", u"x"}},
        SplitCase{
            "ProgramNameKeepsBackslashes", uR"(C:\dir\tool.exe x)", {uR"(C:\dir\tool.exe)", u"x"}},
        SplitCase{"QuoteInsideProgramName", uR"(to"ol x)", {uR"(to"ol)", u"x"}},
        SplitCase{"ProgramNameEndsAtItsClosingQuote", uR"("a b"c d)", {u"a b", u"c", u"d"}},
        SplitCase{
            "UnterminatedProgramName", uR"("unterminated program)", {u"unterminated program"}},
        SplitCase{"LeadingBlanksMakeAnEmptyProgramName", u"  a b", {u"", u"a", u"b"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(CommandLineToArgv, EmptyLineGivesTheExecutablePath) {
  std::string path(4096, '\0');
  // readlink adds no terminator and returns the length, which cuts the buffer to the path.
  path.resize(static_cast<std::size_t>(readlink("/proc/self/exe", path.data(), path.size())));
  const std::vector<std::u16string> arguments = split(u"");
  ASSERT_EQ(arguments.size(), 1u);
  EXPECT_EQ(arguments[0], win32::decodeUTF8WithEscapes(path));
}

TEST(CommandLineToArgv, MissingArgumentsAreRefused) {
  int count = 0;
  // Cleared before each call so that the code read afterwards comes from that call and not from an
  // earlier one.
  SetLastError(0);
  EXPECT_EQ(CommandLineToArgvW(nullptr, &count), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(0);
  EXPECT_EQ(CommandLineToArgvW(u"p a", nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}
}  // namespace
}  // namespace win32_test
