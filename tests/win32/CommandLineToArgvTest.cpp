// The splitting the host gets from the system: lib/win32's stand-in on
// Linux, shell32's CommandLineToArgvW under Wine, so one table holds both
// to the same rules.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/YSCommandLine.h"

namespace win32_test {
namespace {
struct ArgumentsDeleter {
  void operator()(char16_t** block) const { YSFreeArguments(block); }
};

std::vector<std::u16string> split(const std::u16string& line) {
  int count = -1;
  const std::unique_ptr<char16_t*, ArgumentsDeleter> argv(
      YSCommandLineToArguments(line.c_str(), &count));
  EXPECT_NE(argv, nullptr);
  if (!argv) return {};
  std::vector<std::u16string> arguments(argv.get(), argv.get() + count);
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
        // A doubled quote inside quotes is one literal quote and ends the
        // quoted part. This is CommandLineToArgvW's rule, as Windows splits
        // it (and Wine with it); Microsoft's table of the C runtime's rules
        // gives {ab" c d} here, the rule the C runtime took up in 2008,
        // which the system's splitter never did.
        SplitCase{"DoubledQuoteInsideQuotes", uR"(p a"b"" c d)", {u"p", uR"(ab")", u"c", u"d"}},
        SplitCase{
            "QuotingResumesAfterADoubledQuote", uR"(p "a""b" c" d)", {u"p", uR"(a"b c)", u"d"}},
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

}  // namespace
}  // namespace win32_test
