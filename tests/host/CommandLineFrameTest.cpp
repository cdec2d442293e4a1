#include <gtest/gtest.h>

#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/WbString.h"
#include "host/YSHostSeams.h"
#include "host/YSMainInternal.h"
#include "support/CorvaneFixtures.h"
#include "support/SyslogSink.h"
#include "support/TempDir.h"

namespace host_test {
namespace {
std::vector<std::u16string> seenArguments;
int recordingEntry(int argc, char16_t** argv) {
  seenArguments.assign(argv, argv + argc);
  return 9;
}

class CommandLineFrame : public testing::Test {
 protected:
  void SetUp() override { seenArguments.clear(); }
  testing_support::TempDir config;
  // Keeps the user's own preferences out of the run. It must follow `config`, whose path it needs
  // when it is built.
  testing_support::ScopedEnvironment configHome{{"XDG_CONFIG_HOME", config.path()}};
  YSScopedHostSeams seams;
};

TEST_F(CommandLineFrame, EntryGetsTheSplitCommandLine) {
  // Static, so the lambda can return a pointer into it without a capture. The two backslashes
  // before the closing quote stand for one backslash and leave the quote to end the argument.
  static std::u16string line = uR"(C:\storelift.exe -DataDirectory "C:\My Data\\" x)";
  seams->getCommandLine = [] { return line.data(); };
  EXPECT_EQ(YSMain(recordingEntry), 9);
  EXPECT_EQ(seenArguments, (std::vector<std::u16string>{uR"(C:\storelift.exe)", u"-DataDirectory",
                                                        uR"(C:\My Data\)", u"x"}));
}

TEST_F(CommandLineFrame, MissingCommandLineIsReportedAndRunsNothing) {
  testing_support::SyslogSink sink;
  seams->getCommandLine = [] {
    SetLastError(ERROR_IO_DEVICE);
    return static_cast<char16_t*>(nullptr);
  };
  EXPECT_EQ(YSMain(recordingEntry), YSHostFailureCode);
  EXPECT_TRUE(seenArguments.empty());
  EXPECT_EQ(sink.takeTexts(), std::vector<std::string>{
                                  "YSMain could not get the command line due to Win32 error 1117"});
}

// The frame's own steps run outside both exception layers; what they throw
// still ends as a report and the failure result, never as an abort.
TEST_F(CommandLineFrame, WhatTheFrameItselfThrowsIsReported) {
  testing_support::SyslogSink sink;
  seams->getCommandLine = []() -> char16_t* { throw std::runtime_error("no memory for the line"); };
  EXPECT_EQ(YSMain(recordingEntry), YSHostFailureCode);
  seams->getCommandLine = []() -> char16_t* { throw 7; };
  EXPECT_EQ(YSMain(recordingEntry), YSHostFailureCode);
  EXPECT_TRUE(seenArguments.empty());
  EXPECT_EQ(sink.takeTexts(),
            (std::vector<std::string>{"YSMain caught a native exception: no memory for the line",
                                      "YSMain caught an unknown native exception"}));
}
// What the C++ runtime cannot throw or let through (no memory for the
// exception, a throw out of a destructor or a thread) ends in std::terminate:
// inside the frame that is a fixed line on standard error and the failure
// code, never an abort with a core dump. Outside it, the caller's own
// handler is back.
TEST_F(CommandLineFrame, TerminationInsideTheFrameEndsWithALineAndTheFailureCode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(YSMain([](int, char16_t**) -> int { std::terminate(); }),
              testing::ExitedWithCode(YSHostFailureCode & 0xFF),
              "^YSLog: the run ended on a failure that could not be reported\n$");
  EXPECT_EXIT(YSMain([](int, char16_t**) -> int {
                try {
                  throw std::bad_alloc();
                } catch (const std::bad_alloc&) {
                  std::terminate();
                }
              }),
              testing::ExitedWithCode(YSHostFailureCode & 0xFF),
              "^YSLog: the run ran out of memory where it could not be reported\n$");
  const std::terminate_handler before = std::get_terminate();
  EXPECT_EQ(YSMain(recordingEntry), 9);
  EXPECT_EQ(std::get_terminate(), before);
}
}  // namespace
}  // namespace host_test
