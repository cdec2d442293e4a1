#include <gtest/gtest.h>

#include <string>

#include "DocExamples.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace docs_test {
namespace {

// The manual's examples each start, as its EXAMPLES section says, from a
// fresh copy of a version 80 store in /tmp/store, and print what the page
// shows.
TEST(ManualExamplesTest, EveryExampleShowsWhatTheToolPrints) {
  const auto blocks =
      manualExamples(testing_support::readFile(STORELIFT_SOURCE_DIR "/man/storelift.1"));
  ASSERT_FALSE(blocks.empty()) << "no \"$ \" example in the EXAMPLES section of the manual";
  for (const ExampleBlock& block : blocks) {
    SCOPED_TRACE("man/storelift.1 line " + std::to_string(block.line));
    ExampleShell shell;
    const auto copied = testing_support::runProcess(
        {"/bin/cp", "-a", STORELIFT_SOURCE_DIR "/examples/sample-store-80", shell.tmp("store")});
    ASSERT_EQ(copied.exitStatus, 0) << copied.err;
    const Comparison comparison = compare(block.lines, shell.replay(block));
    EXPECT_TRUE(comparison.written == comparison.replayed)
        << "man/storelift.1 line " << block.line << " no longer shows what the tool prints:\n"
        << differences(comparison);
  }
}

}  // namespace
}  // namespace docs_test
