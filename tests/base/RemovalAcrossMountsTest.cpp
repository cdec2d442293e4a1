// The removal never crosses into another mount, as `rm -rf --one-file-system`:
// whatever is mounted below the item stays whole, and so do the directories
// that hold it. Each case mounts inside a private mount namespace.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "RemovalTestTrees.h"
#include "base/WbError.h"
#include "base/WbFileManager.h"
#include "support/PrivateMountNamespace.h"
#include "support/TempDir.h"

namespace base_test {
namespace {

using testing_support::listTree;
using testing_support::makeDirectories;
using testing_support::MountReport;
using testing_support::TempDir;
using testing_support::writeFile;

enum class MountKind { Bind, Tmpfs };

const char* labelOf(MountKind kind) { return kind == MountKind::Bind ? "BindMount" : "Tmpfs"; }
void PrintTo(MountKind kind, std::ostream* out) { *out << labelOf(kind); }

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + "\n";
  return text;
}

// The files every mount of these tests holds; a bind mount takes them from
// its source, a tmpfs gets them once it is mounted.
void fillMountContents(const std::string& directory) {
  makeDirectories(directory + "/inner");
  writeFile(directory + "/kept", "on the mount");
  writeFile(directory + "/inner/kept", "deeper on the mount");
}

const char kMountContents[] = "inner\ninner/kept\nkept\n";

// Mounts at target, then gives it the mount contents; nothing when mounting
// is not permitted here.
std::optional<std::string> mountAt(MountKind kind, const std::string& bindSource,
                                   const std::string& target) {
  const int error = kind == MountKind::Bind ? testing_support::bindMount(bindSource, target)
                                            : testing_support::mountTmpfs(target);
  if (testing_support::mountingRefused(error)) return std::nullopt;
  if (error != 0) return std::string("mount at ") + target + ": " + std::strerror(error);
  if (kind == MountKind::Tmpfs) fillMountContents(target);
  return std::string();
}

MountReport removalReport(const std::string& path) {
  std::shared_ptr<WbError> error;
  const bool removed = WbFileManager::defaultManager().removeItemAtPath(WbString(path), &error);
  MountReport report{{"removed", removed ? "yes" : "no"}, {"errno", std::to_string(errno)}};
  if (error) {
    report["code"] = std::to_string(error->code());
    report["filePath"] = error->filePath().fileSystemRepresentation();
  }
  return report;
}

class RemovalAcrossMounts : public ::testing::TestWithParam<MountKind> {
 protected:
  void SetUp() override {
    fillMountContents(outside);
    outsideBefore = snapshotTree(outside);
  }

  TempDir temp;
  // The source of the bind mounts: a directory outside every tree removed.
  const std::string outside = temp / "outside";
  std::map<std::string, std::string> outsideBefore;
};

TEST_P(RemovalAcrossMounts, AMountBelowTheItemIsLeftWholeWithTheDirectoriesAboveIt) {
  const std::string tree = temp / "tree";
  // Wide enough that subtrees go to other threads, so the mount point may be
  // met, and named, by a walker that started below the top.
  buildWideTree(tree, 40, 25);
  makeDirectories(tree + "/d7/sub/mnt");
  writeFile(tree + "/d7/sub/beside", "x");
  const std::string mountPoint = tree + "/d7/sub/mnt";

  const auto report = testing_support::inPrivateMountNamespace([&]() -> std::optional<MountReport> {
    const auto mounted = mountAt(GetParam(), outside, mountPoint);
    if (!mounted) return std::nullopt;
    if (!mounted->empty()) return MountReport{{"mount", *mounted}};
    const auto before = snapshotTree(mountPoint);
    MountReport result = removalReport(tree);
    result["mountUnchanged"] = snapshotTree(mountPoint) == before ? "yes" : "no";
    result["remaining"] = joined(listTree(tree));
    return result;
  });
  if (!report) GTEST_SKIP() << "mounting is not permitted here";
  ASSERT_FALSE(report->contains("mount")) << report->at("mount");
  EXPECT_EQ(report->at("removed"), "no");
  EXPECT_EQ(report->at("errno"), std::to_string(EXDEV));
  EXPECT_EQ(report->at("code"), std::to_string(EXDEV));
  EXPECT_EQ(report->at("filePath"), mountPoint);
  EXPECT_EQ(report->at("mountUnchanged"), "yes");
  // Everything else went: what the walk could remove, it removed.
  EXPECT_EQ(report->at("remaining"), std::string("d7\nd7/sub\nd7/sub/mnt\n") +
                                         "d7/sub/mnt/inner\nd7/sub/mnt/inner/kept\n" +
                                         "d7/sub/mnt/kept\n");
  EXPECT_EQ(snapshotTree(outside), outsideBefore);
  // Without the mount, the directory it covered is there, empty.
  EXPECT_EQ(listTree(tree), (std::vector<std::string>{"d7", "d7/sub", "d7/sub/mnt"}));
}

TEST_P(RemovalAcrossMounts, AnItemThatIsAMountPointItselfIsNotEntered) {
  const std::string item = temp / "item";
  buildWideTree(item, 3, 3);
  const auto coveredBefore = snapshotTree(item);

  const auto report = testing_support::inPrivateMountNamespace([&]() -> std::optional<MountReport> {
    const auto mounted = mountAt(GetParam(), outside, item);
    if (!mounted) return std::nullopt;
    if (!mounted->empty()) return MountReport{{"mount", *mounted}};
    MountReport result = removalReport(item);
    result["remaining"] = joined(listTree(item));
    return result;
  });
  if (!report) GTEST_SKIP() << "mounting is not permitted here";
  ASSERT_FALSE(report->contains("mount")) << report->at("mount");
  EXPECT_EQ(report->at("removed"), "no");
  EXPECT_EQ(report->at("code"), std::to_string(EXDEV));
  EXPECT_EQ(report->at("filePath"), item);
  EXPECT_EQ(report->at("remaining"), kMountContents);
  EXPECT_EQ(snapshotTree(outside), outsideBefore);
  EXPECT_EQ(snapshotTree(item), coveredBefore);
}

// A data directory may well be a mount point of its own; what lies in it is
// on its mount, and is removed like anything else.
TEST_P(RemovalAcrossMounts, ItemsOnTheMountOfTheDirectoryHoldingThemAreRemoved) {
  const std::string store = temp / "store";
  makeDirectories(store);

  const auto report = testing_support::inPrivateMountNamespace([&]() -> std::optional<MountReport> {
    const auto mounted = mountAt(GetParam(), outside, store);
    if (!mounted) return std::nullopt;
    if (!mounted->empty()) return MountReport{{"mount", *mounted}};
    buildWideTree(store + "/TFSM", 20, 20);
    buildChain(store + "/TFSM/deep", 300);
    MountReport result = removalReport(store + "/TFSM");
    const MountReport ofInner = removalReport(store + "/inner");
    result["innerRemoved"] = ofInner.at("removed");
    result["remaining"] = joined(listTree(store));
    return result;
  });
  if (!report) GTEST_SKIP() << "mounting is not permitted here";
  ASSERT_FALSE(report->contains("mount")) << report->at("mount");
  EXPECT_EQ(report->at("removed"), "yes");
  EXPECT_EQ(report->at("innerRemoved"), "yes");
  EXPECT_EQ(report->at("remaining"), "kept\n");
}

INSTANTIATE_TEST_SUITE_P(Kinds, RemovalAcrossMounts,
                         ::testing::Values(MountKind::Bind, MountKind::Tmpfs),
                         [](const auto& info) { return std::string(labelOf(info.param)); });

}  // namespace
}  // namespace base_test
