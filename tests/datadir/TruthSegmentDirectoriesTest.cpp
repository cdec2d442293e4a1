/*
 * Exercises createTruthSegmentDirectories on a real directory tree and judges it by what is left
 * on disk, by the log and by the reason of the exception it raises. The call makes TFSM first and
 * then one directory per name beneath it, in the order given. The first failure ends it, and
 * directories made earlier stay. Failure tests go through reasonFor, while the parameterized suite
 * at the end feeds it names that are not a single path component.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "DataDirTestSupport.h"
#include "base/WbException.h"
#include "base/WbProcessInfo.h"
#include "datadir/TruthSegmentDirectories.h"

namespace fs = std::filesystem;

namespace datadir_test {
namespace {

class TruthSegmentDirectoriesTest : public DataDirectoryTest {
 protected:
  fs::path tfsm() const { return dataDirectory() / "TFSM"; }

  std::string reasonFor(const std::vector<WbString>& names) const {
    return destinationInvalidReason(
        [&, this] { createTruthSegmentDirectories(store(), files(), names); });
  }
};

TEST_F(TruthSegmentDirectoriesTest, EmptyCollectionCreatesOnlyTheSegmentsDirectory) {
  createTruthSegmentDirectories(store(), files(), {});
  EXPECT_EQ(entryNames(dataDirectory()), (std::set<std::string>{"TFSM"}));
  EXPECT_TRUE(entryNames(tfsm()).empty());
  EXPECT_EQ(permissionsOf(dataDirectory()), 0700u);
  EXPECT_EQ(permissionsOf(tfsm()), 0700u);
}

// The trace shows the creations in the order given, and a repeated name
// finds the directory its first mention made.
TEST_F(TruthSegmentDirectoriesTest, NamesBecomePrivateDirectoriesInOrder) {
  // The capture has to exist before the call. A listing comes back as a set, so only the log can
  // show order and repeats: three names give four lines, one for TFSM and one for each mention.
  LogCapture log(0, true);
  createTruthSegmentDirectories(store(), files(),
                                {"com.example.Contacts", "Calendars", "Calendars"});
  EXPECT_EQ(entryNames(tfsm()), (std::set<std::string>{"com.example.Contacts", "Calendars"}));
  EXPECT_EQ(permissionsOf(tfsm() / "Calendars"), 0700u);
  EXPECT_EQ(log.messages(0),
            (std::vector<std::string>{"create " + tfsm().string(),
                                      "create " + (tfsm() / "com.example.Contacts").string(),
                                      "create " + (tfsm() / "Calendars").string(),
                                      "good, " + (tfsm() / "Calendars").string() + " exists"}));
}

TEST_F(TruthSegmentDirectoriesTest, ExistingDirectoriesAreReportedInOrder) {
  // A trailing slash makes a directory, and TFSM itself comes into being as their parent.
  createEntries(tfsm(), {"Contacts/", "Bookmarks/"});
  LogCapture log(0, true);
  createTruthSegmentDirectories(store(), files(), {"Contacts", "Bookmarks"});
  // "Contacts" before "Bookmarks" is not alphabetical, so a pass that sorted the names would fail
  // here.
  EXPECT_EQ(log.messages(0),
            (std::vector<std::string>{"good, " + tfsm().string() + " exists",
                                      "good, " + (tfsm() / "Contacts").string() + " exists",
                                      "good, " + (tfsm() / "Bookmarks").string() + " exists"}));
}

TEST_F(TruthSegmentDirectoriesTest, UncreatableSegmentsDirectoryStopsBeforeAnyName) {
  // A regular file takes the data directory's path and the store is placed beneath it, so creating
  // TFSM itself meets ENOTDIR and the reason mentions no name.
  writeFile(dataDirectory().string());
  useStoreAt(dataDirectory() / "nested");
  EXPECT_EQ(reasonFor({"Contacts"}), "can't create main truth segments directory for " +
                                         userName() + ": " + std::strerror(ENOTDIR));
}

// A regular file named TFSM counts as existing, so the first name's creation
// fails for real beneath it.
TEST_F(TruthSegmentDirectoriesTest, ReasonNamesTheDataClassNotItsPath) {
  createEntries(dataDirectory(), {"TFSM"});
  EXPECT_EQ(reasonFor({"Contacts", "Calendars"}),
            "can't create truth segment directory Contacts for " + userName() + ": " +
                std::strerror(ENOTDIR));
}

// A TFSM that is a link counts as existing too, but the directories are made
// only in a TFSM of the store's own: none appears where the link leads.
TEST_F(TruthSegmentDirectoriesTest, ALinkInTheSegmentsDirectorysPlaceIsNotMadeThrough) {
  // The target must really exist: a creation that followed the link would then succeed and show up
  // in it.
  createEntries(root() / "outside", {});
  createEntries(dataDirectory(), {"TFSM->" + (root() / "outside").string()});
  EXPECT_EQ(reasonFor({"Contacts"}), "can't create truth segment directory Contacts for " +
                                         userName() + ": " + std::strerror(ENOTDIR));
  EXPECT_TRUE(entryNames(root() / "outside").empty());
}

TEST_F(TruthSegmentDirectoriesTest, FailureAtTheSecondNameKeepsTheFirstAndSkipsTheThird) {
  auto manager = std::make_shared<FaultyFileManager>();
  // Keyed by full path, so this one creation fails and its siblings are made normally.
  manager->failingCreations[(tfsm() / "Calendars").string()] = EDQUOT;
  ScopedDefaultManager installed(manager);
  EXPECT_EQ(reasonFor({"Contacts", "Calendars", "Notes"}),
            "can't create truth segment directory Calendars for " + userName() + ": " +
                std::strerror(EDQUOT));
  // Nothing is rolled back after the failure.
  EXPECT_EQ(entryNames(tfsm()), (std::set<std::string>{"Contacts"}));
}

struct BadName {
  const char* label;
  // Carries its own length, so a NUL inside the name survives.
  std::u16string name;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in BadName's namespace.
void PrintTo(const BadName& badName, std::ostream* out) { *out << badName.label; }

class TruthSegmentBadNameTest : public TruthSegmentDirectoriesTest,
                                public ::testing::WithParamInterface<BadName> {};

// Names after a bad one are not attempted, and nothing appears outside TFSM
// (the dot names and "../x" would otherwise reach the data directory).
TEST_P(TruthSegmentBadNameTest, RaisesWithInvalidArgumentAndCreatesNothingOutside) {
  const WbString bad(GetParam().name);
  // The bad name sits in the middle to show that names are checked one by one. For "." and ".."
  // this reason is the main evidence, since both already exist as directories and accepting them
  // would leave no new entry.
  EXPECT_EQ(reasonFor({"Contacts", bad, "Notes"}), "can't create truth segment directory " +
                                                       bad.utf8Lossy() + " for " + userName() +
                                                       ": " + std::strerror(EINVAL));
  EXPECT_EQ(entryNames(tfsm()), (std::set<std::string>{"Contacts"}));
  // "../escape", if accepted, would appear here as "escape".
  EXPECT_EQ(entryNames(dataDirectory()), (std::set<std::string>{"TFSM"}));
  EXPECT_EQ(entryNames(root()), (std::set<std::string>{"Corvane", "xdg-config"}));
}

// Labels become part of the test names, so they must be unique and alphanumeric. The explicit
// length 5 keeps "cd" after the NUL; without it the name would be a valid "ab".
INSTANTIATE_TEST_SUITE_P(
    NotOnePathComponent, TruthSegmentBadNameTest,
    ::testing::Values(BadName{"empty", u""}, BadName{"dot", u"."}, BadName{"dotdot", u".."},
                      BadName{"parent", u"../escape"}, BadName{"nested", u"a/b"},
                      BadName{"absolute", u"/tmp"}, BadName{"nul", std::u16string(u"ab\0cd", 5)}),
    [](const ::testing::TestParamInfo<BadName>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace datadir_test
