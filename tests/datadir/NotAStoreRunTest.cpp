#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DataDirTestSupport.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace datadir_test;

namespace {

class NotAStoreRunTest : public DataDirectoryTest,
                         public ::testing::WithParamInterface<std::vector<std::string>> {};

// The whole tool pointed at somebody's files, as with -DataDirectory ~: the
// run fails and every file stays as it was.
TEST_P(NotAStoreRunTest, HomeDirectoryIsNeverEmptied) {
  const fs::path home = root() / "home";
  createEntries(home, {"notes.txt", ".bashrc", "photos/", "photos/cat.jpg", "Documents/",
                       "Documents/TFSM", "link->photos"});
  const std::vector<std::string> before = testing_support::listTree(home.string());

  std::vector<std::string> arguments{"-DataDirectory", home.string()};
  arguments.insert(arguments.end(), GetParam().begin(), GetParam().end());
  testing_support::ProcessOptions options;
  options.environment["XDG_CONFIG_HOME"] = (root() / "xdg-config").string();
  options.environment["XDG_DATA_HOME"] = (root() / "xdg-data").string();
  const auto result = testing_support::runStorelift(arguments, options);

  EXPECT_EQ(result.exitStatus, 1) << result.err;
  EXPECT_NE(result.err.find("refusing to wipe " + home.string() +
                            ": it does not look like a Corvane data directory"),
            std::string::npos)
      << result.err;
  std::vector<std::string> after = testing_support::listTree(home.string());
  // A test-wipe that raised leaves the run's sentinel behind, as any failed
  // test-wipe does; it is the only thing the run may add.
  std::erase(after, "storeliftCrashSentinel");
  EXPECT_EQ(after, before);
  EXPECT_EQ(testing_support::readFile((home / "photos" / "cat.jpg").string()), "photos/cat.jpg");
}

INSTANTIATE_TEST_SUITE_P(Runs, NotAStoreRunTest,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"-TestWhack"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>>& info) {
                           return info.param.empty() ? std::string("Upgrade")
                                                     : std::string("TestWhack");
                         });

}  // namespace
