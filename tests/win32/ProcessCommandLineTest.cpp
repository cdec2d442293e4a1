#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "win32/Win32.h"

namespace win32_test {
namespace {

// The probe's output back into text: a line of four-digit hexadecimal units
// for each argument.
std::vector<std::u16string> argumentsPrinted(const std::string& output) {
  std::vector<std::u16string> arguments;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::u16string argument;
    for (std::size_t at = 0; at + 4 <= line.size(); at += 4) {
      argument += static_cast<char16_t>(std::stoul(line.substr(at, 4), nullptr, 16));
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

// The probe is started with these bytes as its arguments; the splitter must
// give each back from the process's own command line, unit for unit.
TEST(ProcessCommandLine, SplitsBackIntoTheProcessArguments) {
  const std::vector<std::string> argv = {STORELIFT_COMMAND_LINE_PROBE,
                                         "",
                                         "two words",
                                         "say \"hi\"\\",
                                         "C:\\path\\",
                                         "gr\xc3\xbc\xc3\x9f"
                                         "e \xe2\x98\x83",
                                         "raw\xff"
                                         "byte"};
  const testing_support::ProcessResult result = testing_support::runProcess(argv);
  ASSERT_EQ(result.exitStatus, 0) << result.err;

  std::vector<std::u16string> expected;
  for (const auto& argument : argv) expected.push_back(win32::decodeUTF8WithEscapes(argument));
  EXPECT_EQ(argumentsPrinted(result.out), expected);
}

TEST(ProcessCommandLine, StaysTheSameText) { EXPECT_EQ(GetCommandLineW(), GetCommandLineW()); }
}  // namespace
}  // namespace win32_test
