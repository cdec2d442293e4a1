// A mount inside the store, through the launcher: the wipe leaves everything
// on it alone, and the entry that holds it is moved aside instead.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Sandbox.h"
#include "StoreFixture.h"
#include "support/CurrentVersion.h"
#include "support/PrivateMountNamespace.h"

namespace e2e_test {
namespace {

using testing_support::kCurrentVersion;

using testing_support::listDirectory;
using testing_support::listTree;
using testing_support::makeDirectories;
using testing_support::MountReport;
using testing_support::pathExists;
using testing_support::readFile;
using testing_support::writeFile;

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + "\n";
  return text;
}

const char kRenameWarning[] =
    "3: warning: can't remove some of the contents of the Corvane data directory for ";

TEST(MountInStore, AWipeMovesTheEntryHoldingABindMountAsideAndLeavesTheMountWhole) {
  Sandbox sandbox;
  const std::string store = sandbox.dataDirectory();
  // Version 30 is wiped whole and rebuilt.
  writeStore(store, "30");
  makeDirectories(store + "/a/b");
  writeFile(store + "/a/beside", "goes with the wipe");
  const std::string outside = sandbox.path("outside");
  makeDirectories(outside + "/inner");
  writeFile(outside + "/kept", "not the store's");
  writeFile(outside + "/inner/kept", "not the store's either");
  const auto outsideBefore = snapshot(outside);

  const auto report = testing_support::inPrivateMountNamespace([&]() -> std::optional<MountReport> {
    const int error = testing_support::bindMount(outside, store + "/a/b");
    if (testing_support::mountingRefused(error)) return std::nullopt;
    if (error != 0) return MountReport{{"mount", std::strerror(error)}};
    const auto result = sandbox.run({});
    std::string aside;
    for (const std::string& name : listDirectory(store)) {
      if (name.starts_with("a.")) aside = name;
    }
    return MountReport{
        {"status", std::to_string(result.exitStatus)},
        {"err", result.err},
        {"aside", aside},
        {"asideTree", aside.empty() ? "" : joined(listTree(store + "/" + aside))},
        {"version",
         pathExists(store + "/data.version") ? readFile(store + "/data.version") : "none"},
    };
  });
  if (!report) GTEST_SKIP() << "mounting is not permitted here";
  ASSERT_FALSE(report->contains("mount")) << report->at("mount");
  const std::string& err = report->at("err");
  // Moving an entry aside is how the wipe deals with what it cannot remove;
  // the run completes.
  EXPECT_EQ(report->at("status"), "0") << err;
  EXPECT_EQ(report->at("version"), kCurrentVersion);
  const std::string aside = report->at("aside");
  ASSERT_FALSE(aside.empty()) << err;
  EXPECT_FALSE(pathExists(store + "/a"));
  // The mount went aside with its entry, whole; the rest of the entry went.
  EXPECT_EQ(report->at("asideTree"), "b\nb/inner\nb/inner/kept\nb/kept\n");
  EXPECT_EQ(snapshot(outside), outsideBefore);
  // Out of the namespace, the directory the mount covered is all that is left.
  EXPECT_EQ(listTree(store + "/" + aside), std::vector<std::string>{"b"});
  EXPECT_EQ(linesContaining(err, "3: warning: " + store +
                                     "/a holds a mount point; storelift leaves what is mounted "
                                     "there alone")
                .size(),
            1u)
      << err;
  const auto warnings = linesContaining(err, kRenameWarning);
  ASSERT_EQ(warnings.size(), 1u) << err;
  EXPECT_NE(warnings[0].find(". Renaming " + store + "/a to " + store + "/" + aside + " "),
            std::string::npos)
      << warnings[0];
}

// What is mounted where the reset's thinning goes: a client's directory bound
// to somebody's directory, or a file system of its own at "clientdata".
struct ThinnedMount {
  const char* label;
  // Mounted at this entry of the store, then given the entries that a
  // client's directory holds.
  const char* mountedAt;
  bool tmpfs;
  // Where the client's directory is then, below the mount.
  const char* client;
};

class MountInThinnedStore : public ::testing::TestWithParam<ThinnedMount> {};

void PrintTo(const ThinnedMount& mount, std::ostream* out) { *out << mount.label; }

// The thinning keeps to the store's own mount: everything on another one
// stays, and the run completes.
TEST_P(MountInThinnedStore, TheResetLeavesEverythingOnTheMountInPlace) {
  Sandbox sandbox;
  const std::string store = sandbox.dataDirectory();
  // Version 80 is reset, keeping a sound admin database and thinning the
  // client states.
  writeStore(store, "80");
  const std::string outside = sandbox.path("outside");
  makeDirectories(outside);
  const std::string mountPoint = store + "/" + GetParam().mountedAt;

  const auto report = testing_support::inPrivateMountNamespace([&]() -> std::optional<MountReport> {
    const int error = GetParam().tmpfs ? testing_support::mountTmpfs(mountPoint)
                                       : testing_support::bindMount(outside, mountPoint);
    if (testing_support::mountingRefused(error)) return std::nullopt;
    if (error != 0) return MountReport{{"mount", std::strerror(error)}};
    const std::string client = mountPoint + "/" + GetParam().client;
    makeDirectories(client + "/notes");
    for (const char* name : {"clientname.txt", "scratch", "notes/kept",
                             "0123456789abcdef0123456789abcdef01234567.old"}) {
      writeFile(client + "/" + name, "not the store's to thin");
    }
    const std::string before = joined(listTree(mountPoint));
    const auto result = sandbox.run({});
    return MountReport{
        {"status", std::to_string(result.exitStatus)},
        {"err", result.err},
        {"before", before},
        {"after", joined(listTree(mountPoint))},
        {"version",
         pathExists(store + "/data.version") ? readFile(store + "/data.version") : "none"},
    };
  });
  if (!report) GTEST_SKIP() << "mounting is not permitted here";
  ASSERT_FALSE(report->contains("mount")) << report->at("mount");
  const std::string& err = report->at("err");
  EXPECT_EQ(report->at("status"), "0") << err;
  EXPECT_EQ(report->at("version"), kCurrentVersion);
  EXPECT_EQ(report->at("after"), report->at("before"));
  EXPECT_EQ(linesContaining(err, "3: warning: " + mountPoint +
                                     " holds a mount point; storelift leaves what is mounted "
                                     "there alone")
                .size(),
            1u)
      << err;
}

INSTANTIATE_TEST_SUITE_P(Mounts, MountInThinnedStore,
                         ::testing::Values(ThinnedMount{"BindMountAtAClientsDirectory",
                                                        "clientdata/com.vantrel.mail", false, "."},
                                           ThinnedMount{"TmpfsAtClientData", "clientdata", true,
                                                        "com.vantrel.mail"}),
                         [](const ::testing::TestParamInfo<ThinnedMount>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
}  // namespace e2e_test
