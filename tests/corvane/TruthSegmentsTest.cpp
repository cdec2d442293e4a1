/*
 * Checks how KVRDataManager makes a truth.syncdb under TFSM for each data class named in the admin
 * database. A test first loads class names through loadDataClasses, which fills the database and
 * has the manager read it, and then asks for the segments by path or through an open directory
 * handle. The cases cover segments that already exist, symbolic links in the way, and names that
 * cannot be a single directory name.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "base/WbException.h"
#include "corvane/KVRDataManager.h"
#include "support/CorvaneFixtures.h"
#include "support/TempDir.h"

using namespace testing_support;

namespace corvane_test {
namespace {

// A data directory whose admin database names these data classes, and its
// TFSM directory.
class TruthSegmentsTest : public ::testing::Test {
 protected:
  void SetUp() override { makeDirectories(segments()); }
  std::string segments() const { return dir_ / "TFSM"; }

  void loadDataClasses(const std::vector<std::string>& names) {
    writeAdminDatabase(dir_ / "admin.syncdb", {});
    TestDatabase db(dir_ / "admin.syncdb", false);
    for (const auto& name : names) {
      sqlite3_stmt* raw = nullptr;
      ASSERT_EQ(
          sqlite3_prepare_v2(db.handle(), "INSERT INTO data_classes VALUES (?)", -1, &raw, nullptr),
          SQLITE_OK);
      // Owns the statement, so it is finalized at the end of each pass and also when an assertion
      // returns early, in both cases before the database object goes away.
      std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> insert(raw, &sqlite3_finalize);
      // Binding with an explicit length keeps a zero byte inside a name: the three bytes of the
      // "Nul" case arrive whole instead of ending after "a". SQLITE_TRANSIENT makes SQLite take
      // its own copy.
      sqlite3_bind_text(insert.get(), 1, name.data(), static_cast<int>(name.size()),
                        SQLITE_TRANSIENT);
      ASSERT_EQ(sqlite3_step(insert.get()), SQLITE_DONE);
    }
    ASSERT_TRUE(manager_.loadAdminDatabaseWithoutNotifications());
  }

  void createSegments() {
    manager_.createTruthSegmentsIfNecessaryInDirectory(WbString(segments()),
                                                       WbFileManager::defaultManager());
  }

  TempDir dir_;
  // Declared after the directory because its initialiser uses the path; it is also destroyed
  // before the directory is.
  KVRDataManager manager_{WbString(dir_.path())};
};

TEST_F(TruthSegmentsTest, CreatesMissingSegmentsAndLeavesExistingOnesAlone) {
  makeDirectories(segments() + "/Contacts");
  // Plain text, not a database, so a segment that was recreated or written to would no longer
  // compare equal.
  writeFile(segments() + "/Contacts/truth.syncdb", "existing segment");
  loadDataClasses({"Contacts", "Calendars", "Notes"});
  createSegments();

  // The whole tree is compared, so a leftover journal or temporary file would fail the test as
  // well.
  EXPECT_EQ(listTree(segments()),
            (std::vector<std::string>{"Calendars", "Calendars/truth.syncdb", "Contacts",
                                      "Contacts/truth.syncdb", "Notes", "Notes/truth.syncdb"}));
  EXPECT_EQ(readFile(segments() + "/Contacts/truth.syncdb"), "existing segment");
  for (const char* name : {"Calendars", "Notes"}) {
    TestDatabase segment(segments() + "/" + name + "/truth.syncdb", false);
    EXPECT_EQ(segment.scalar("PRAGMA integrity_check"), "ok");
  }
}

TEST_F(TruthSegmentsTest, RunningTwiceChangesNothing) {
  loadDataClasses({"Contacts"});
  createSegments();
  const std::string first = readFile(segments() + "/Contacts/truth.syncdb");
  createSegments();
  EXPECT_EQ(readFile(segments() + "/Contacts/truth.syncdb"), first);
}

// The store may be reached through a link of the user's own; a link inside
// it, at a segment's directory, still never has a segment made where it leads.
TEST_F(TruthSegmentsTest, AStoreReachedThroughALinkGetsItsSegmentsButALinkInsideItIsRefused) {
  loadDataClasses({"Contacts", "Notes"});
  TempDir elsewhere;
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), (segments() + "/Notes").c_str()), 0);
  TempDir linkHolder;
  const std::string linked = linkHolder / "store";
  // This link stands above TFSM: linked + "/TFSM" leads to the same directory as segments(), while
  // the Notes link sits inside it.
  ASSERT_EQ(::symlink(dir_.path().c_str(), linked.c_str()), 0);

  EXPECT_THROW(manager_.createTruthSegmentsIfNecessaryInDirectory(WbString(linked + "/TFSM"),
                                                                  WbFileManager::defaultManager()),
               WbException);
  // Looked up by the real path. It shows that Contacts was made although the call as a whole
  // raised because of Notes.
  TestDatabase segment(segments() + "/Contacts/truth.syncdb", false);
  EXPECT_EQ(segment.scalar("PRAGMA integrity_check"), "ok");
  EXPECT_TRUE(listDirectory(elsewhere.path()).empty());
}

// Through the open TFSM: a link at a segment's directory, or at its
// database (dangling, so that only following it could make a file), never
// has anything made where it leads; the other segments are still made.
TEST_F(TruthSegmentsTest, InTheOpenDirectoryLinksAtASegmentAreNeverFollowed) {
  loadDataClasses({"Contacts", "Notes", "Tasks"});
  TempDir elsewhere;
  makeDirectories(segments() + "/Notes");
  // The target "made" does not exist, so a creation that followed the link would leave a file that
  // the final listing of the other directory finds.
  ASSERT_EQ(::symlink((elsewhere / "made").c_str(), (segments() + "/Notes/truth.syncdb").c_str()),
            0);
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), (segments() + "/Tasks").c_str()), 0);
  const auto open = WbDirectoryHandle::openTreeAtPath(WbString(segments()));
  ASSERT_TRUE(open);

  auto create = [&] {
    manager_.createTruthSegmentsIfNecessaryInDirectory(*open, WbFileManager::defaultManager());
  };
  EXPECT_THROW(create(), WbException);
  // With the link at Notes' database cleared away, the one at Tasks.
  ASSERT_EQ(::unlink((segments() + "/Notes/truth.syncdb").c_str()), 0);
  // Tasks is still a link, so the call raises again, but this pass can make the database in Notes,
  // which is checked below.
  EXPECT_THROW(create(), WbException);
  TestDatabase contacts(segments() + "/Contacts/truth.syncdb", false);
  EXPECT_EQ(contacts.scalar("PRAGMA integrity_check"), "ok");
  TestDatabase notes(segments() + "/Notes/truth.syncdb", false);
  // Counting rows needs the table to exist, so "0" shows a segment with its schema in place and
  // not just an empty file.
  EXPECT_EQ(notes.scalar("SELECT count(*) FROM records"), "0");
  EXPECT_TRUE(listDirectory(elsewhere.path()).empty());
}

struct SegmentName {
  const char* label;
  std::string name;
};

// GoogleTest finds this by argument lookup when it prints a parameter. The label stays readable
// where the name itself is empty or holds a zero byte.
void PrintTo(const SegmentName& c, std::ostream* out) { *out << c.label; }

class TruthSegmentNames : public TruthSegmentsTest,
                          public ::testing::WithParamInterface<SegmentName> {};

TEST_P(TruthSegmentNames, NameThatIsNotOnePathComponentRaisesAndCreatesNothing) {
  // Good names stand on both sides of the bad one, so the empty tree below shows that a single bad
  // name keeps the others from being made too.
  loadDataClasses({"Contacts", GetParam().name, "Notes"});
  try {
    createSegments();
    FAIL() << "no exception for the name";
  } catch (const WbException& e) {
    EXPECT_EQ(e.name(), WbDestinationInvalidException);
    EXPECT_NE(e.reason().utf8Lossy().find(std::strerror(EINVAL)), std::string::npos)
        << e.reason().utf8Lossy();
  }
  EXPECT_TRUE(listTree(segments()).empty());
  // Looks one level above TFSM, where "../escape" would have ended up.
  EXPECT_EQ(listDirectory(dir_.path()), (std::vector<std::string>{"TFSM", "admin.syncdb"}));
}

// The "Nul" name is built with its length, 3, since a plain literal would stop at "a". Tests are
// named by label because GoogleTest does not accept names with characters such as "/" or ".".
INSTANTIATE_TEST_SUITE_P(Names, TruthSegmentNames,
                         ::testing::Values(SegmentName{"Empty", ""}, SegmentName{"Dot", "."},
                                           SegmentName{"DotDot", ".."},
                                           SegmentName{"Parent", "../escape"},
                                           SegmentName{"Nested", "a/b"},
                                           SegmentName{"Nul", std::string("a\0b", 3)}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace corvane_test
