#include <gtest/gtest.h>

#include <string>

#include "DocExamples.h"
#include "support/TempDir.h"

namespace docs_test {
namespace {

// Every worked example of the README, run in its order on one scratch
// machine (a later example may use what an earlier one made), prints what
// the README shows. When the tool's output changes on purpose, the
// difference printed here is the README's new text.
TEST(ReadmeExamplesTest, EveryExampleShowsWhatTheToolPrints) {
  const auto blocks = readmeExamples(testing_support::readFile(STORELIFT_SOURCE_DIR "/README.md"));
  ASSERT_FALSE(blocks.empty()) << "no \"$ \" example found in README.md";
  ExampleShell shell;
  for (const ExampleBlock& block : blocks) {
    SCOPED_TRACE("README.md line " + std::to_string(block.line));
    const Comparison comparison = compare(block.lines, shell.replay(block));
    EXPECT_TRUE(comparison.written == comparison.replayed)
        << "README.md line " << block.line << " no longer shows what the tool prints:\n"
        << differences(comparison);
  }
}

}  // namespace
}  // namespace docs_test
