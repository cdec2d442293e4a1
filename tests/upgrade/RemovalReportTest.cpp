// The words and the timing rules of what a wipe reports about itself.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "upgrade/RemovedCounts.h"
#include "upgrade/WipeProgress.h"

namespace upgrade_test {
namespace {

TEST(RemovedCounts, SayBothFiguresAsAPersonReadsThem) {
  struct Case {
    std::size_t entries;
    std::size_t files;
    const char* said;
  };
  for (const Case& c :
       {Case{0, 0, "0 entries, 0 files"}, Case{1, 1, "1 entry, 1 file"},
        Case{2, 200004, "2 entries, 200,004 files"}, Case{999, 1000, "999 entries, 1,000 files"},
        Case{12345, 1234567, "12,345 entries, 1,234,567 files"}}) {
    EXPECT_EQ(removedCountsText(c.entries, c.files), c.said);
  }
}

// The timeout is extended at once when the first files went, then at most
// every kExtendEvery, and only when something was cleared since the last
// extension: a wipe that stalls lets the timeout run out.
TEST(TimeoutExtensions, OnlyProgressSinceTheLastExtensionExtends) {
  using Clock = TimeoutExtensions::Clock;
  using std::chrono::seconds;
  const Clock::time_point start = Clock::now();
  const auto at = [&](long s) { return start + seconds(s); };
  TimeoutExtensions extensions;
  EXPECT_FALSE(extensions.due(at(1), 0)) << "nothing cleared yet";
  EXPECT_TRUE(extensions.due(at(2), 10));
  EXPECT_FALSE(extensions.due(at(5), 500)) << "too soon after the last";
  EXPECT_TRUE(extensions.due(at(12), 600));
  EXPECT_FALSE(extensions.due(at(22), 600)) << "stalled since the last";
  EXPECT_FALSE(extensions.due(at(300), 600)) << "still stalled";
  EXPECT_TRUE(extensions.due(at(301), 601)) << "moving again";
  static_assert(TimeoutExtensions::kExtension > 2 * TimeoutExtensions::kExtendEvery,
                "a wipe that progresses must be extended again before the last one runs out");
}

}  // namespace
}  // namespace upgrade_test
