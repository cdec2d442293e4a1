// Another process changes the store's paths while a wipe works on it: a
// client directory, or the data directory itself, is moved away and a link
// to somebody's directory is put in its place. Nothing there may be
// removed, changed or created.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "DataDirTestSupport.h"
#include "datadir/DataDirectoryLock.h"
#include "datadir/DirectoryLayout.h"
#include "datadir/VersionFile.h"
#include "datadir/WhackDataDirectory.h"
#include "support/CorvaneFixtures.h"

namespace fs = std::filesystem;

namespace datadir_test {
namespace {

// Makes the swap when the removal is about to delete the first entry whose
// name begins with the trigger, so it falls after every listing and look the
// wipe made of that entry's directory.
class SwappingFileManager : public WbFileManager {
 public:
  std::string trigger;
  std::function<void()> swap;

 protected:
  int unlinkEntryAt(int directoryFd, const char* name, bool isDirectory) override {
    if (swap && std::string_view(name).starts_with(trigger)) std::exchange(swap, nullptr)();
    return WbFileManager::unlinkEntryAt(directoryFd, name, isDirectory);
  }
};

// Every entry below the directory with its content, links as their targets.
std::map<std::string, std::string> treeOf(const fs::path& directory) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    const std::string name = fs::relative(entry.path(), directory).string();
    if (entry.is_symlink()) {
      tree[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      tree[name] = "/";
    } else {
      tree[name] = testing_support::readFile(entry.path().string());
    }
  }
  return tree;
}

struct Redirection {
  const char* label;
  WhackKind kind;
  // The entries, by the start of their names, the first of whose removals
  // the swap comes just before.
  const char* trigger;
  // Moves what the store's paths name away and puts links to `outside` in
  // their places.
  std::function<void(const fs::path& store, const fs::path& outside)> swap;
};

void PrintTo(const Redirection& redirection, std::ostream* out) { *out << redirection.label; }

void moveAwayAndLink(const fs::path& path, const fs::path& target) {
  fs::rename(path, path.string() + ".moved");
  fs::create_symlink(target, path);
}

class RedirectedStoreTest : public DataDirectoryTest,
                            public ::testing::WithParamInterface<Redirection> {};

// The run's own steps, as it takes them on the directory it locked: the
// wipe, the layout of the rebuild and the version it records.
TEST_P(RedirectedStoreTest, NothingOutsideTheStoreIsTouched) {
  const std::string state(40, 'a');
  const std::vector<std::string> storeEntries{"data.version",
                                              "stray",
                                              "admin.syncdb",
                                              "TFSM/",
                                              "TFSM/Contacts/",
                                              "TFSM/Contacts/truth.syncdb",
                                              "clientdata/",
                                              "clientdata/c1/",
                                              "clientdata/c1/" + state,
                                              "clientdata/c1/clientname.txt",
                                              "clientdata/c1/junk-a",
                                              "clientdata/c1/junk-b",
                                              "clientdata/c2/",
                                              "clientdata/c2/other-c"};
  createEntries(dataDirectory(), storeEntries);
  // Somebody's directory, holding every name the wipe removes.
  const fs::path outside = root() / "outside";
  createEntries(outside,
                {"data.version", "stray", "TFSM/", "TFSM/Contacts/", "TFSM/Contacts/truth.syncdb",
                 "junk-a", "junk-b", "other-c", "c1/", "c1/junk-b"});
  const auto outsideBefore = treeOf(outside);

  const auto manager = std::make_shared<SwappingFileManager>();
  manager->trigger = GetParam().trigger;
  manager->swap = [&] { GetParam().swap(dataDirectory(), outside); };
  ScopedDefaultManager installed(manager);
  Store held = store();
  const DataDirectoryLock lock = DataDirectoryLock::acquire(held, files());
  ASSERT_TRUE(lock.held());
  held.workThrough(lock.directory());

  (void)whackDataDirectory(held, files(), GetParam().kind);
  createDataDirectoryLayout(held, files());
  ASSERT_TRUE(writeStoredVersion(held, 88, readStoredVersion(held)));

  EXPECT_FALSE(manager->swap) << "the swap never came";
  EXPECT_EQ(treeOf(outside), outsideBefore);
  // The store went on in the directory it was moved to, whole.
  const fs::path moved = GetParam().kind == WhackKind::Full
                             ? fs::path(dataDirectory().string() + ".moved")
                             : dataDirectory();
  EXPECT_EQ(testing_support::readFile((moved / "data.version").string()), "88");
  EXPECT_TRUE(fs::is_directory(moved / "ClientsWithChanges"));
}

INSTANTIATE_TEST_SUITE_P(Swaps, RedirectedStoreTest,
                         ::testing::Values(
                             // The thinning of c1 has listed it and removes the first of its two
                             // junk items; c2 may or may not have been thinned yet.
                             Redirection{
                                 "ClientDirectoriesDuringTheThinning", WhackKind::Keeping, "junk-",
                                 [](const fs::path& store, const fs::path& outside) {
                                   moveAwayAndLink(store / "clientdata" / "c1", outside);
                                   moveAwayAndLink(store / "clientdata" / "c2", outside / "c1");
                                 }},
                             // The wipe has listed the data directory and removes its first entry.
                             Redirection{"DataDirectoryDuringTheWipe", WhackKind::Full, "stray",
                                         [](const fs::path& store, const fs::path& outside) {
                                           moveAwayAndLink(store, outside);
                                         }}),
                         [](const ::testing::TestParamInfo<Redirection>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
}  // namespace datadir_test
