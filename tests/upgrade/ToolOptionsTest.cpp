#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/WbException.h"
#include "upgrade/ToolOptions.h"

namespace upgrade_test {
namespace {

struct OptionsCase {
  const char* label;
  std::vector<std::string> arguments;  // after the program's own name
  ToolRequest request;
  bool whackNot;
  bool testWhack;
  std::optional<std::string> dataDirectory;
};

std::vector<WbString> commandLine(const std::vector<std::string>& arguments) {
  std::vector<WbString> line{WbString("storelift")};
  for (const auto& argument : arguments) line.emplace_back(argument);
  return line;
}

ToolOptions parse(const std::vector<std::string>& arguments) {
  return parseToolOptions(commandLine(arguments));
}

void PrintTo(const OptionsCase& c, std::ostream* out) { *out << c.label; }

class ToolOptionsTable : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(ToolOptionsTable, ParsesTheCommandLine) {
  const OptionsCase& c = GetParam();
  const ToolOptions options = parse(c.arguments);
  EXPECT_EQ(options.request, c.request);
  EXPECT_EQ(options.whackNot, c.whackNot);
  EXPECT_EQ(options.testWhack, c.testWhack);
  ASSERT_EQ(options.dataDirectory.has_value(), c.dataDirectory.has_value());
  if (c.dataDirectory) {
    EXPECT_EQ(options.dataDirectory->utf8Lossy(), *c.dataDirectory);
  }
}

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
     {"-WhackNotReally", "--WhackNot", "-TestWhack="},
     ToolRequest::Run,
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

INSTANTIATE_TEST_SUITE_P(CommandLines, ToolOptionsTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

void expectInvalidArgument(const std::vector<std::string>& arguments) {
  try {
    (void)parse(arguments);
    FAIL() << "no exception";
  } catch (const WbException& exception) {
    EXPECT_EQ(exception.name(), WbInvalidArgumentException);
    EXPECT_NE(exception.reason().utf8Lossy().find("-DataDirectory"), std::string::npos);
  }
}

TEST(ToolOptions, DataDirectoryWithoutAValueRaises) { expectInvalidArgument({"-DataDirectory"}); }

TEST(ToolOptions, DataDirectoryWithAnEmptyValueRaises) {
  expectInvalidArgument({"-DataDirectory", ""});
  expectInvalidArgument({"-DataDirectory", "", "-DataDirectory", "/later"});
}

TEST(ToolOptions, TheFirstBadOrFinalWordDecides) {
  // Met in order: help before the broken option ends the parse first.
  EXPECT_EQ(parse({"--help", "-DataDirectory"}).request, ToolRequest::Help);
  expectInvalidArgument({"-DataDirectory", "", "--help"});
}

}  // namespace
}  // namespace upgrade_test
