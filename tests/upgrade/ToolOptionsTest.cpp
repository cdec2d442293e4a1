/*
 * Feeds command lines to parseToolOptions and checks the request, flags, data directory and wait
 * timeout it answers. A table covers lines that parse to a result, usage errors included, while
 * separate tests cover those that raise WbInvalidArgumentException because the data directory has
 * no usable value. Both go through parse(), which puts the program's name in front. Several cases
 * pin the left-to-right order: what stands before a stopping word counts, what follows it does
 * not.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/WbException.h"
#include "upgrade/ToolOptions.h"

namespace upgrade_test {
namespace {

// One row of the table, filled by position, so the two booleans must stay in this order.
struct OptionsCase {
  const char* label;
  std::vector<std::string> arguments;  // after the program's own name
  ToolRequest request;
  bool whackNot;
  bool testWhack;
  std::optional<std::string> dataDirectory;
};

// Cases list only the words after the program's name; parseToolOptions gets the whole line and
// does not count the first word among the ignored ones.
std::vector<WbString> commandLine(const std::vector<std::string>& arguments) {
  std::vector<WbString> line{WbString("storelift")};
  for (const auto& argument : arguments) line.emplace_back(argument);
  return line;
}

ToolOptions parse(const std::vector<std::string>& arguments) {
  return parseToolOptions(commandLine(arguments));
}

// GoogleTest finds this by argument-dependent lookup and prints the label instead of the raw bytes
// of a row.
void PrintTo(const OptionsCase& c, std::ostream* out) { *out << c.label; }

class ToolOptionsTable : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(ToolOptionsTable, ParsesTheCommandLine) {
  const OptionsCase& c = GetParam();
  const ToolOptions options = parse(c.arguments);
  EXPECT_EQ(options.request, c.request);
  EXPECT_EQ(options.whackNot, c.whackNot);
  EXPECT_EQ(options.testWhack, c.testWhack);
  // An ASSERT, since the comparison below dereferences the optional and must not run when only one
  // side has a value.
  ASSERT_EQ(options.dataDirectory.has_value(), c.dataDirectory.has_value());
  if (c.dataDirectory) {
    EXPECT_EQ(options.dataDirectory->utf8Lossy(), *c.dataDirectory);
  }
}

// Unknown words with one dash leave the request at Run, but one with two dashes gives UsageError.
// In {-WhackNot, --WhackNot, -TestWhack} the first word sets whackNot, the second stops the parse,
// and testWhack stays false. A data directory takes the following word unseen: {-DataDirectory,
// -WhackNot} gives the path "-WhackNot" and leaves whackNot false.
const OptionsCase kCases[] = {
    {"NoOptions", {}, ToolRequest::Run, false, false, std::nullopt},
    {"WhackNot", {"-WhackNot"}, ToolRequest::Run, true, false, std::nullopt},
    {"TestWhack", {"-TestWhack"}, ToolRequest::Run, false, true, std::nullopt},
    {"AllowIncrementalUpdatesChangesNothing",
     {"-AllowIncrementalUpdates"},
     ToolRequest::Run,
     false,
     false,
     std::nullopt},
    {"DataDirectoryTakesTheNextWordWhateverItIs",
     {"-DataDirectory", "-WhackNot"},
     ToolRequest::Run,
     false,
     false,
     "-WhackNot"},
    {"SecondDataDirectoryWins",
     {"-DataDirectory", "/first", "-DataDirectory", "/second"},
     ToolRequest::Run,
     false,
     false,
     "/second"},
    {"ParsingGoesOnAfterTheValue",
     {"-DataDirectory", "/d", "-TestWhack", "-WhackNot"},
     ToolRequest::Run,
     true,
     true,
     "/d"},
    {"HelpAsTheValueIsAPath",
     {"-DataDirectory", "--help"},
     ToolRequest::Run,
     false,
     false,
     "--help"},
    {"ComparisonIsCaseSensitive",
     {"-whacknot", "-testwhack", "-datadirectory", "/x"},
     ToolRequest::Run,
     false,
     false,
     std::nullopt},
    {"WholeWordsOnly",
     {"-WhackNotReally", "-TestWhack=", "-DataDirectory=/x"},
     ToolRequest::Run,
     false,
     false,
     std::nullopt},
    // A mistyped long option must never let the run go on with the default
    // store.
    {"UnknownDoubleDashWordIsAUsageError",
     {"-WhackNot", "--WhackNot", "-TestWhack"},
     ToolRequest::UsageError,
     true,
     false,
     std::nullopt},
    {"GnuSpellings",
     {"--whack-not", "--test-whack", "--data-directory=/gnu"},
     ToolRequest::Run,
     true,
     true,
     "/gnu"},
    {"GnuDataDirectoryTakesTheNextWord",
     {"--data-directory", "--status"},
     ToolRequest::Run,
     false,
     false,
     "--status"},
    {"ShortVersion", {"-V"}, ToolRequest::Version, false, false, std::nullopt},
    {"Status", {"--status", "-DataDirectory", "/s"}, ToolRequest::Status, false, false, "/s"},
    {"DryRunWithJson", {"--dry-run", "--json"}, ToolRequest::DryRun, false, false, std::nullopt},
    {"JsonAloneIsAUsageError", {"--json"}, ToolRequest::UsageError, false, false, std::nullopt},
    {"StatusAndDryRunTogetherIsAUsageError",
     {"--status", "--dry-run"},
     ToolRequest::UsageError,
     false,
     false,
     std::nullopt},
    {"WaitTimeoutNeedsANumber",
     {"--wait-timeout", "soon"},
     ToolRequest::UsageError,
     false,
     false,
     std::nullopt},
    {"RepeatedOptions",
     {"-WhackNot", "-WhackNot", "-TestWhack"},
     ToolRequest::Run,
     true,
     true,
     std::nullopt},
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
    {"NonAsciiPath",
     {"-DataDirectory", "/tmp/d\xC3\xA9j\xC3\xA0"},
     ToolRequest::Run,
     false,
     false,
     "/tmp/d\xC3\xA9j\xC3\xA0"},
};

// Labels become test names, so each must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(CommandLines, ToolOptionsTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

void expectInvalidArgument(const std::vector<std::string>& arguments) {
  try {
    (void)parse(arguments);
    FAIL() << "no exception";
  } catch (const WbException& exception) {
    EXPECT_EQ(exception.name(), WbInvalidArgumentException);
    const std::string reason = exception.reason().utf8Lossy();
    // The reason must name the option in one of its two spellings, as the callers use both.
    EXPECT_TRUE(reason.find("-DataDirectory") != std::string::npos ||
                reason.find("--data-directory") != std::string::npos)
        << reason;
  }
}

TEST(ToolOptions, DataDirectoryWithoutAValueRaises) {
  expectInvalidArgument({"-DataDirectory"});
  expectInvalidArgument({"--data-directory"});
  expectInvalidArgument({"--data-directory="});
}

TEST(ToolOptions, WaitTimeoutAndUnknownWords) {
  // Both 2.5 and 10 have exact binary forms, so plain equality is enough.
  EXPECT_EQ(parse({"--wait-timeout=2.5"}).waitTimeoutSeconds, 2.5);
  EXPECT_EQ(parse({"--wait-timeout", "10"}).waitTimeoutSeconds, 10.0);
  EXPECT_FALSE(parse({}).waitTimeoutSeconds);
  // -whacknot is wrong in case only, yet it lands among the ignored words;
  // -AllowIncrementalUpdates is known, so it does not.
  const ToolOptions options = parse({"stray", "-whacknot", "-AllowIncrementalUpdates"});
  ASSERT_EQ(options.ignoredWords.size(), 2u);
  EXPECT_EQ(options.ignoredWords[0].utf8Lossy(), "stray");
  EXPECT_EQ(options.ignoredWords[1].utf8Lossy(), "-whacknot");
  // The message quotes the whole word, value included.
  EXPECT_NE(parse({"--data-directroy=/tmp/copy"})
                .usageError.utf8Lossy()
                .find("unrecognized option '--data-directroy=/tmp/copy'"),
            std::string::npos);
}

TEST(ToolOptions, DataDirectoryWithAnEmptyValueRaises) {
  expectInvalidArgument({"-DataDirectory", ""});
  // The empty value raises at once, so the later path cannot make up for it.
  expectInvalidArgument({"-DataDirectory", "", "-DataDirectory", "/later"});
}

TEST(ToolOptions, TheFirstBadOrFinalWordDecides) {
  // Met in order: help before the broken option ends the parse first.
  EXPECT_EQ(parse({"--help", "-DataDirectory"}).request, ToolRequest::Help);
  // Here the faulty option comes first, so the help request is never reached.
  expectInvalidArgument({"-DataDirectory", "", "--help"});
}

}  // namespace
}  // namespace upgrade_test
