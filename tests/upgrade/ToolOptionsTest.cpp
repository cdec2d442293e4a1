/*
 * Feeds lists of words to parseToolOptions and compares the ToolOptions that come back. Most
 * command lines sit in one table, which a single parameterized test checks for the request, the
 * two whack flags, the data directory and the text of a usage error. The plain tests after it
 * cover what the table has no column for: the wait timeout, verbosity, skipped words and the
 * escaping of quoted words. Both go through parse(), which puts a program name in front of the
 * words.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "upgrade/ToolOptions.h"

namespace upgrade_test {
namespace {

// The rows below fill these fields by position, so a new field must go at the end with a default,
// or every row has to change. usageError has such a default, which lets rows that expect no error
// leave it out.
struct OptionsCase {
  const char* label;
  std::vector<std::string> arguments;  // after the program's own name
  ToolRequest request;
  bool whackNot;
  bool testWhack;
  // Empty when the parser should report no directory at all, which is different from reporting
  // some path.
  std::optional<std::string> dataDirectory;
  // For a usage error: what its line must say.
  const char* usageError = "";
};

std::vector<WbString> commandLine(const std::vector<std::string>& arguments) {
  // The parser is given a whole command line, so the first word is the program's name and an empty
  // argument list still yields one word.
  std::vector<WbString> line{WbString("storelift")};
  for (const auto& argument : arguments) line.emplace_back(argument);
  return line;
}

ToolOptions parse(const std::vector<std::string>& arguments) {
  return parseToolOptions(commandLine(arguments));
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OptionsCase. Without it a failing case would be printed as raw bytes instead of its label.
void PrintTo(const OptionsCase& c, std::ostream* out) { *out << c.label; }

class ToolOptionsTable : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(ToolOptionsTable, ParsesTheCommandLine) {
  const OptionsCase& c = GetParam();
  const ToolOptions options = parse(c.arguments);
  // When the parser refuses a line it should accept, its own usage error is printed and shows why.
  EXPECT_EQ(options.request, c.request) << options.usageError.utf8Lossy();
  EXPECT_EQ(options.whackNot, c.whackNot);
  EXPECT_EQ(options.testWhack, c.testWhack);
  // An ASSERT, because the next step dereferences the parsed directory whenever the case has one.
  ASSERT_EQ(options.dataDirectory.has_value(), c.dataDirectory.has_value());
  if (c.dataDirectory) {
    EXPECT_EQ(options.dataDirectory->utf8Lossy(), *c.dataDirectory);
  }
  if (c.request == ToolRequest::UsageError) {
    // Only a part of the line has to match, so a row can quote just the words that matter to it.
    EXPECT_NE(options.usageError.utf8Lossy().find(c.usageError), std::string::npos)
        << options.usageError.utf8Lossy();
  }
}

constexpr auto kRun = ToolRequest::Run;
constexpr auto kUsage = ToolRequest::UsageError;

// Words are read from left to right and an error ends the reading. In UnknownDoubleDashWord,
// -WhackNot is already set when --WhackNot is refused, so whackNot is true, while -TestWhack is
// not reached and testWhack stays false. A data directory option takes the next word even if it
// looks like an option: "-DataDirectory -WhackNot" gives the path "-WhackNot" and leaves the flag
// off. An unknown single-dash word takes the next word only if that is no option: "-Frobnicate
// /not/a/store" is skipped whole, but "-Frobnicate -DataDirectory /d" still sets "/d".
const OptionsCase kCases[] = {
    {"NoOptions", {}, kRun, false, false, std::nullopt},
    {"WhackNot", {"-WhackNot"}, kRun, true, false, std::nullopt},
    {"TestWhack", {"-TestWhack"}, kRun, false, true, std::nullopt},
    {"AllowIncrementalUpdatesChangesNothing",
     {"-AllowIncrementalUpdates"},
     kRun,
     false,
     false,
     std::nullopt},
    {"DataDirectoryTakesTheNextWordWhateverItIs",
     {"-DataDirectory", "-WhackNot"},
     kRun,
     false,
     false,
     "-WhackNot"},
    {"DataDirectoryValueMayBeDoubleDash", {"-DataDirectory", "--"}, kRun, false, false, "--"},
    {"SecondDataDirectoryWins",
     {"-DataDirectory", "/first", "-DataDirectory", "/second"},
     kRun,
     false,
     false,
     "/second"},
    {"ParsingGoesOnAfterTheValue",
     {"-DataDirectory", "/d", "-TestWhack", "-WhackNot"},
     kRun,
     true,
     true,
     "/d"},
    {"HelpAsTheValueIsAPath", {"-DataDirectory", "--help"}, kRun, false, false, "--help"},
    {"GnuSpellings",
     {"--whack-not", "--test-whack", "--data-directory=/gnu"},
     kRun,
     true,
     true,
     "/gnu"},
    {"GnuDataDirectoryTakesTheNextWord",
     {"--data-directory", "--status"},
     kRun,
     false,
     false,
     "--status"},
    {"DoubleDashEndsTheOptions", {"-WhackNot", "--"}, kRun, true, false, std::nullopt},
    // Words meant for another program are skipped with their value.
    {"UnknownWordTakesItsValue",
     {"-Frobnicate", "/not/a/store", "-TestWhack"},
     kRun,
     false,
     true,
     std::nullopt},
    {"UnknownWordBeforeAnOptionTakesNoValue",
     {"-Frobnicate", "-DataDirectory", "/d"},
     kRun,
     false,
     false,
     "/d"},
    {"RepeatedOptions", {"-WhackNot", "-WhackNot", "-TestWhack"}, kRun, true, true, std::nullopt},
    {"NonAsciiPath",
     {"-DataDirectory", "/tmp/d\xC3\xA9j\xC3\xA0"},
     kRun,
     false,
     false,
     "/tmp/d\xC3\xA9j\xC3\xA0"},
    {"Status", {"--status", "-DataDirectory", "/s"}, ToolRequest::Status, false, false, "/s"},
    {"DryRunWithJson", {"--dry-run", "--json"}, ToolRequest::DryRun, false, false, std::nullopt},
    {"DoubleDashHelp", {"--help"}, ToolRequest::Help, false, false, std::nullopt},
    {"SingleDashHelp", {"-help"}, ToolRequest::Help, false, false, std::nullopt},
    {"ShortHelp", {"-h"}, ToolRequest::Help, false, false, std::nullopt},
    {"HelpAfterOptions",
     {"-WhackNot", "-DataDirectory", "/d", "-h"},
     ToolRequest::Help,
     true,
     false,
     "/d"},
    {"Version", {"--version"}, ToolRequest::Version, false, false, std::nullopt},
    {"ShortVersion", {"-V"}, ToolRequest::Version, false, false, std::nullopt},
    // Each of these would otherwise send the run to the default store.
    {"UnknownDoubleDashWord",
     {"-WhackNot", "--WhackNot", "-TestWhack"},
     kUsage,
     true,
     false,
     std::nullopt,
     "unrecognized option '--WhackNot'; did you mean '--whack-not'?"},
    {"MistypedLongOption",
     {"--data-directroy=/tmp/copy"},
     kUsage,
     false,
     false,
     std::nullopt,
     "unrecognized option '--data-directroy=/tmp/copy'; did you mean '--data-directory'?"},
    {"OneLetterWord", {"-n"}, kUsage, false, false, std::nullopt, "no one-letter options"},
    {"OneNonAsciiLetterWord",
     {"-\xC3\xA9"},
     kUsage,
     false,
     false,
     std::nullopt,
     "no one-letter options"},
    {"BareOperand", {"/home/me/store"}, kUsage, false, false, std::nullopt, "no operands"},
    {"LoneDash", {"-"}, kUsage, false, false, std::nullopt, "no operands"},
    {"KnownOptionWithEquals",
     {"-DataDirectory=/x"},
     kUsage,
     false,
     false,
     std::nullopt,
     "unrecognized option '-DataDirectory=/x'; did you mean '-DataDirectory'?"},
    {"KnownOptionInAnotherCase",
     {"-datadirectory", "/x"},
     kUsage,
     false,
     false,
     std::nullopt,
     "did you mean '-DataDirectory'"},
    {"KnownFlagInAnotherCase", {"-whacknot"}, kUsage, false, false, std::nullopt, "-WhackNot"},
    {"GnuNameWithOneDash", {"-dry-run"}, kUsage, false, false, std::nullopt, "'--dry-run'"},
    {"KnownOptionWithAnEmptyValue", {"-TestWhack="}, kUsage, false, false, std::nullopt, ""},
    {"GnuOptionInAnotherCase",
     {"--Data-Directory", "/x"},
     kUsage,
     false,
     false,
     std::nullopt,
     "'--data-directory'"},
    // A slip of a single-dash name is still a word meant for someone else.
    {"TypingSlipInASingleDashNameIsSkipped",
     {"-DataDirectroy", "/x", "-TestWhack"},
     kRun,
     false,
     true,
     std::nullopt},
    {"WordAfterDoubleDash",
     {"--", "/home/me/store"},
     kUsage,
     false,
     false,
     std::nullopt,
     "'/home/me/store' follows '--'"},
    {"EvenAnOptionAfterDoubleDash", {"--", "--help"}, kUsage, false, false, std::nullopt, "--"},
    {"DataDirectoryWithoutAValue",
     {"-DataDirectory"},
     kUsage,
     false,
     false,
     std::nullopt,
     "option '-DataDirectory' needs a directory path"},
    {"GnuDataDirectoryWithoutAValue",
     {"--data-directory"},
     kUsage,
     false,
     false,
     std::nullopt,
     "option '--data-directory' needs a directory path"},
    {"DataDirectoryWithAnEmptyValue",
     {"-DataDirectory", "", "-DataDirectory", "/later"},
     kUsage,
     false,
     false,
     std::nullopt,
     "option '-DataDirectory' was given an empty directory path"},
    {"GnuDataDirectoryWithAnEmptyValue",
     {"--data-directory="},
     kUsage,
     false,
     false,
     std::nullopt,
     "empty directory path"},
    {"JsonAlone", {"--json"}, kUsage, false, false, std::nullopt, "--json"},
    {"StatusAndDryRunTogether",
     {"--status", "--dry-run"},
     kUsage,
     false,
     false,
     std::nullopt,
     "cannot be combined"},
    {"WaitTimeoutNeedsANumber",
     {"--wait-timeout", "soon"},
     kUsage,
     false,
     false,
     std::nullopt,
     "invalid number of seconds 'soon'"},
    // Met in order: help before the broken option ends the reading first,
    // and a broken option before help is the usage error.
    {"HelpBeforeABrokenOption",
     {"--help", "-DataDirectory"},
     ToolRequest::Help,
     false,
     false,
     std::nullopt},
    {"BrokenOptionBeforeHelp",
     {"-DataDirectory", "", "--help"},
     kUsage,
     false,
     false,
     std::nullopt,
     "empty directory path"},
};

// Each label becomes part of a test's name, so it must be unique and hold only letters, digits or
// underscores; GoogleTest rejects other names when it registers the tests.
INSTANTIATE_TEST_SUITE_P(CommandLines, ToolOptionsTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ToolOptions, WaitTimeoutVerbosityAndSkippedWords) {
  // The value may be attached with an equals sign or follow as the next word. Both 2.5 and 10 have
  // exact binary forms, so comparing for equality is sound.
  EXPECT_EQ(parse({"--wait-timeout=2.5"}).waitTimeoutSeconds, 2.5);
  EXPECT_EQ(parse({"--wait-timeout", "10"}).waitTimeoutSeconds, 10.0);
  // Without the option the timeout stays unset instead of taking a number, so a caller can tell
  // that none was asked for.
  EXPECT_FALSE(parse({}).waitTimeoutSeconds);
  EXPECT_EQ(parse({}).verbosity, LogVerbosity::Default);
  EXPECT_EQ(parse({"--verbose"}).verbosity, LogVerbosity::Verbose);
  // The two options overrule each other and the last one wins, which is why both orders are tried.
  EXPECT_EQ(parse({"--verbose", "--quiet"}).verbosity, LogVerbosity::Quiet);
  EXPECT_EQ(parse({"--quiet", "--verbose"}).verbosity, LogVerbosity::Verbose);
  const ToolOptions options = parse(
      {"-Frobnicate", "value", "-AllowIncrementalUpdates", "-NSDebugMode=YES", "later", "-Last"});
  // "later" follows a word whose value is attached, so it is an operand.
  EXPECT_EQ(options.request, ToolRequest::UsageError);
  // The same words without "later", which was the only one refused, so the line now runs and the
  // skipped words can be examined.
  const ToolOptions skipped =
      parse({"-Frobnicate", "value", "-AllowIncrementalUpdates", "-NSDebugMode=YES", "-Last"});
  ASSERT_EQ(skipped.request, ToolRequest::Run) << skipped.usageError.utf8Lossy();
  // Three, not four: -AllowIncrementalUpdates has no effect but is a known option, so it is not
  // listed as ignored. It also takes no value.
  ASSERT_EQ(skipped.ignoredWords.size(), 3u);
  EXPECT_EQ(skipped.ignoredWords[0].word.utf8Lossy(), "-Frobnicate");
  // Has to stop the test on failure, since the next line dereferences the value.
  ASSERT_TRUE(skipped.ignoredWords[0].value);
  EXPECT_EQ(skipped.ignoredWords[0].value->utf8Lossy(), "value");
  // A word with an attached value is kept whole, equals sign included, and its separate value
  // stays empty.
  EXPECT_EQ(skipped.ignoredWords[1].word.utf8Lossy(), "-NSDebugMode=YES");
  EXPECT_FALSE(skipped.ignoredWords[1].value);
  // An unknown word at the end of the line has no value to take and is still skipped without an
  // error, whereas -DataDirectory in that place is a usage error.
  EXPECT_EQ(skipped.ignoredWords[2].word.utf8Lossy(), "-Last");
  EXPECT_FALSE(skipped.ignoredWords[2].value);
}

// The usage error's line quotes the word as a person can read it: a word
// that holds a line feed or an escape sequence cannot break the line.
TEST(ToolOptions, UsageErrorsQuoteWordsEscaped) {
  // The argument holds a real line feed and a real escape byte. In the expected text the doubled
  // backslashes stand for single ones, so the message spells them out as the visible characters \n
  // and \x1b, while the printable "[2J" passes unchanged. The whole line is compared, so a
  // suggestion added after the quoted word would fail here too.
  EXPECT_EQ(parse({"--x\n\x1b[2J"}).usageError.utf8Lossy(), "unrecognized option '--x\\n\\x1b[2J'");
}

}  // namespace
}  // namespace upgrade_test
