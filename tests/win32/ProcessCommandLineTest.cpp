#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "win32/Win32.h"

namespace {
constexpr const char* kProbeVariable = "STORELIFT_COMMAND_LINE_PROBE";

std::string hexUnits(std::u16string_view text) {
  std::string hex;
  char unit[8];
  for (const char16_t c : text) {
    std::snprintf(unit, sizeof unit, "%04x", static_cast<unsigned>(c));
    hex += unit;
  }
  return hex;
}

// Run by the test below in a child process: prints what the splitter makes
// of the process's own command line, one argument per line.
TEST(ProcessCommandLine, Probe) {
  if (std::getenv(kProbeVariable) == nullptr) GTEST_SKIP() << "runs only as a child of Arguments";
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  ASSERT_NE(argv, nullptr);
  std::string out;
  for (int i = 0; i < count; ++i) out += "ARG " + hexUnits(argv[i]) + "\n";
  LocalFree(argv);
  std::fputs(out.c_str(), stdout);
}

TEST(ProcessCommandLine, SplitsBackIntoTheProcessArguments) {
  const std::string self = [] {
    std::string path(4096, '\0');
    path.resize(static_cast<std::size_t>(readlink("/proc/self/exe", path.data(), path.size())));
    return path;
  }();
  const std::vector<std::string> argv = {self,
                                         "--gtest_filter=ProcessCommandLine.Probe",
                                         "",
                                         "two words",
                                         "say \"hi\"\\",
                                         "C:\\path\\",
                                         "gr\xc3\xbc\xc3\x9f"
                                         "e \xe2\x98\x83",
                                         "raw\xff"
                                         "byte"};
  testing_support::ProcessOptions options;
  options.environment[kProbeVariable] = "1";
  const testing_support::ProcessResult result = testing_support::runProcess(argv, options);
  ASSERT_EQ(result.exitStatus, 0) << result.err;

  std::vector<std::string> seen;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("ARG ", 0) == 0) seen.push_back(line.substr(4));
  }
  std::vector<std::string> expected;
  for (const auto& argument : argv) {
    expected.push_back(hexUnits(win32::decodeUTF8WithEscapes(argument)));
  }
  EXPECT_EQ(seen, expected);
}

TEST(ProcessCommandLine, StaysTheSameText) { EXPECT_EQ(GetCommandLineW(), GetCommandLineW()); }
}  // namespace
