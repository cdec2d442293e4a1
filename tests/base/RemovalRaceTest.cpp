#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RemovalTestTrees.h"
#include "base/WbFileManager.h"
#include "support/TempDir.h"

namespace base_test {
namespace {

using testing_support::makeDirectories;
using testing_support::TempDir;
using testing_support::writeFile;

constexpr int kRounds = 300;

// While the removal runs, another thread keeps exchanging directories of the
// tree with links to a directory outside it (an atomic swap, so the walk may
// meet either at any moment), and plants fresh links where an exchange finds
// its directory gone. Whatever the walk meets, nothing outside may change.
TEST(RemovalRace, DirectoriesSwappedForLinksNeverLeadOutOfTheTree) {
  TempDir temp;
  const std::string outside = temp / "outside";
  buildWideTree(outside, 4, 10);
  writeFile(outside + "/kept", "outside file");
  const auto before = snapshotTree(outside);

  long exchanges = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::string root = temp / ("tree" + std::to_string(round));
    buildWideTree(root, 16, 40);
    makeDirectories(root + "/d5/sub");
    for (int j = 0; j < 40; ++j) writeFile(root + "/d5/sub/g" + std::to_string(j), "x");
    const std::vector<std::pair<std::string, std::string>> swaps = {
        {root + "/d3", outside},
        {root + "/d11", outside + "/d0"},
        {root + "/d5/sub", outside + "/d1"},
    };
    for (const auto& [directory, target] : swaps) {
      std::filesystem::create_directory_symlink(target, directory + ".link");
    }

    std::atomic<bool> done{false};
    std::atomic<long> roundExchanges{0};
    std::thread swapper([&] {
      while (!done) {
        for (const auto& [directory, target] : swaps) {
          const std::string link = directory + ".link";
          if (::renameat2(AT_FDCWD, directory.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) ==
              0) {
            ++roundExchanges;
          } else if (::symlink(target.c_str(), directory.c_str()) != 0) {
            // The removal got there first; the race goes on with the others.
          }
        }
      }
    });
    WbFileManager::defaultManager().removeItemAtPath(WbString(root), nullptr);
    done = true;
    swapper.join();
    exchanges += roundExchanges;

    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    ASSERT_EQ(snapshotTree(outside), before) << "round " << round;
  }
  RecordProperty("rounds", kRounds);
  RecordProperty("exchanges", static_cast<int>(exchanges));
  // The swapper really ran while trees were being removed.
  EXPECT_GT(exchanges, kRounds);
}

}  // namespace
}  // namespace base_test
