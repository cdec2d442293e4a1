#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DataDirTestSupport.h"
#include "base/WbException.h"
#include "base/WbStopRequest.h"
#include "datadir/DryRunRecorder.h"
#include "datadir/SafePoint.h"
#include "datadir/WhackDataDirectory.h"

namespace fs = std::filesystem;

namespace datadir_test {
namespace {

using Names = std::set<std::string>;

struct WipeCase {
  const char* label;
  // Entries of the data directory (see createEntries); an empty list with
  // `exists` false means no directory at all.
  std::vector<std::string> entries;
  bool exists;
  Names afterFullWipe;
  Names afterKeepingWipe;
  // What each wipe reports it cleared: entries, then files.
  std::pair<std::size_t, std::size_t> clearedByFullWipe{};
  std::pair<std::size_t, std::size_t> clearedByKeepingWipe{};
};

void PrintTo(const WipeCase& wipeCase, std::ostream* out) { *out << wipeCase.label; }

class WipeTableTest : public DataDirectoryTest, public ::testing::WithParamInterface<WipeCase> {
 protected:
  void prepare() {
    fs::create_directories(root() / "outside");
    writeFile(root() / "outside" / "precious");
    if (GetParam().exists) createEntries(dataDirectory(), GetParam().entries);
  }
  void checkOutsideUntouched() {
    EXPECT_EQ(entryNames(root() / "outside"), Names{"precious"});
    EXPECT_EQ(entryNames(root()), (Names{"Corvane", "outside", "xdg-config"}));
  }
  // The wipe reports what it cleared, and a dry run of it, which the status
  // and --dry-run count with, predicts the same beforehand, changing nothing.
  void wipeAndCount(WhackKind kind, std::pair<std::size_t, std::size_t> cleared) {
    const auto before = testing_support::listTree(root().string());
    DryRunRecorder recorder(files());
    const WhackResult predicted = whackDataDirectory(store(), recorder, kind);
    EXPECT_EQ(std::pair(predicted.entriesCleared, predicted.filesRemoved), cleared);
    EXPECT_EQ(testing_support::listTree(root().string()), before);
    WipeTally tally;
    const WhackResult result = whackDataDirectory(store(), files(), kind, tally);
    EXPECT_EQ(std::pair(result.entriesCleared, result.filesRemoved), cleared);
    EXPECT_EQ(std::pair(tally.entries(), tally.files()), cleared);
  }
};

TEST_P(WipeTableTest, FullWipeKeepsOnlyTheLogAndContents) {
  prepare();
  wipeAndCount(WhackKind::Full, GetParam().clearedByFullWipe);
  EXPECT_TRUE(fs::is_directory(dataDirectory()));
  EXPECT_EQ(entryNames(dataDirectory()), GetParam().afterFullWipe);
  checkOutsideUntouched();
}

TEST_P(WipeTableTest, KeepingWipeAlsoKeepsTheDatabaseArchiveAndClientData) {
  prepare();
  wipeAndCount(WhackKind::Keeping, GetParam().clearedByKeepingWipe);
  EXPECT_TRUE(fs::is_directory(dataDirectory()));
  EXPECT_EQ(entryNames(dataDirectory()), GetParam().afterKeepingWipe);
  checkOutsideUntouched();
}

const std::string kOutside = "../outside";

INSTANTIATE_TEST_SUITE_P(
    DataDirectories, WipeTableTest,
    ::testing::Values(
        WipeCase{"SmallStore",
                 {"corvane.log", "Contents/", "Contents/Info", "admin.syncdb", "data.version",
                  "TFSM/", "TFSM/Contacts/", "TFSM/Contacts/truth.syncdb"},
                 true,
                 {"corvane.log", "Contents"},
                 {"corvane.log", "Contents", "admin.syncdb"},
                 {3, 3},
                 {2, 2}},
        WipeCase{"WholeStore",
                 {"corvane.log", "Contents/", "admin.syncdb", "admin.syncdb-journal",
                  "admin.syncdb-wal", "admin.syncdb-shm", "schemas.adminarchive",
                  "palimo.adminarchive", "clientdata/", "clientdata/notes", "ClientsWithChanges/",
                  "ClientsWithChanges/c1", "TFSM/", "data.version", "storeliftCrashSentinel",
                  "cleanup.time", "conflict.count", "admin.syncdb-journal.old"},
                 true,
                 {"corvane.log", "Contents"},
                 {"corvane.log", "Contents", "admin.syncdb", "admin.syncdb-journal",
                  "admin.syncdb-wal", "admin.syncdb-shm", "schemas.adminarchive", "clientdata"},
                 // The run's own sentinel is not counted.
                 {13, 12},
                 {7, 6}},
        WipeCase{"NamesDifferingInCase",
                 {"admin.syncdb", "Admin.syncdb", "ADMIN.SYNCDB", "Corvane.log", "contents/",
                  "ClientData/"},
                 true,
                 {},
                 {"admin.syncdb"},
                 {6, 4},
                 {5, 3}},
        // Links are removed as links: what they point at stays (checked by
        // the fixture), dangling ones go too.
        WipeCase{"Links",
                 {"data.version", "TFSM->" + kOutside, "clientdata->" + kOutside,
                  "stale->missing-target", "corvane.log->" + kOutside + "/precious"},
                 true,
                 {"corvane.log"},
                 {"corvane.log", "clientdata"},
                 {4, 4},
                 {3, 3}},
        WipeCase{"OnlyKeptEntries",
                 {"corvane.log", "Contents/"},
                 true,
                 {"corvane.log", "Contents"},
                 {"corvane.log", "Contents"},
                 {0, 0},
                 {0, 0}},
        WipeCase{"Empty", {}, true, {}, {}}, WipeCase{"Missing", {}, false, {}, {}}),
    [](const ::testing::TestParamInfo<WipeCase>& info) { return std::string(info.param.label); });

class WipeTest : public DataDirectoryTest {};

// A directory with entries of which none is the store's own is refused
// whole, so a mistaken -DataDirectory (a home directory) is never emptied.
TEST_F(WipeTest, RefusesADirectoryThatIsNotAStore) {
  for (const std::vector<std::string>& entries :
       {std::vector<std::string>{"notes.txt", "photos/", "photos/cat.jpg", ".bashrc"},
        std::vector<std::string>{"storeliftCrashSentinel", "Contents/", "notes.txt"},
        std::vector<std::string>{"Data.version", "TFSM.old/", "Contents/"}}) {
    fs::remove_all(dataDirectory());
    createEntries(dataDirectory(), entries);
    const Names before = entryNames(dataDirectory());
    for (const WhackKind kind : {WhackKind::Full, WhackKind::Keeping}) {
      try {
        whack(kind);
        ADD_FAILURE() << "wiped " << *before.begin() << "...";
      } catch (const WbException& exception) {
        EXPECT_EQ(exception.name(), WbDestinationInvalidException);
        EXPECT_EQ(exception.reason().utf8Lossy(),
                  "refusing to wipe " + dataDirectory().string() +
                      ": it does not look like a Corvane data directory");
      }
      EXPECT_EQ(entryNames(dataDirectory()), before);
    }
  }
}

// A run drops its sentinel into the directory before any wipe, and no wipe
// removes "Contents": a directory with nothing else is an empty store, or a
// store left half wiped, and must not be refused on every run from then on.
TEST_F(WipeTest, OnlyTheSentinelAndContentsCountAsEmpty) {
  for (const WhackKind kind : {WhackKind::Full, WhackKind::Keeping}) {
    fs::remove_all(dataDirectory());
    createEntries(dataDirectory(), {"storeliftCrashSentinel", "Contents/", "Contents/Info"});
    whack(kind);
    EXPECT_EQ(entryNames(dataDirectory()), (Names{"Contents"})) << (kind == WhackKind::Full);
  }
}

TEST_F(WipeTest, OneStoreNameIsEnoughToWipeTheRest) {
  createEntries(dataDirectory(), {"conflict.count", "notes.txt", "photos/"});
  whack(WhackKind::Full);
  EXPECT_TRUE(entryNames(dataDirectory()).empty());
}

TEST_F(WipeTest, MissingDirectoryIsCreatedWithoutThinning) {
  useStoreAt(root() / "missing" / "parents" / "Corvane");
  whack(WhackKind::Keeping);
  EXPECT_TRUE(fs::is_directory(root() / "missing" / "parents" / "Corvane"));
  EXPECT_TRUE(entryNames(root() / "missing" / "parents" / "Corvane").empty());
}

TEST_F(WipeTest, UncreatableDirectoryRaisesWithTheCreationError) {
  writeFile(dataDirectory(), "not a directory");
  try {
    whack(WhackKind::Keeping);
    FAIL() << "nothing was raised";
  } catch (const WbException& exception) {
    EXPECT_EQ(exception.name(), WbString("whackDataDirectory"));
    const std::string reason = exception.reason().utf8Lossy();
    const std::string prefix =
        "can't re/create data directory " + dataDirectory().string() + " due to error ";
    EXPECT_TRUE(reason.starts_with(prefix)) << reason;
    // The error object the creation handed back, not a missing one.
    const std::string error = reason.substr(std::min(prefix.size(), reason.size()));
    EXPECT_FALSE(error.empty());
    EXPECT_NE(error, "(null)");
  }
  EXPECT_TRUE(fs::is_regular_file(dataDirectory()));
}

TEST_F(WipeTest, UndeletableTreeIsMovedAsideAndTheWipeGoesOn) {
  createEntries(dataDirectory(),
                {"corvane.log", "data.version", "TFSM/", "TFSM/Contacts/", "TFSM/Contacts/locked",
                 "TFSM/Contacts/truth.syncdb", "ClientsWithChanges/", "ClientsWithChanges/a",
                 "admin.syncdb", "storeliftCrashSentinel"});
  auto manager = std::make_shared<FaultyFileManager>();
  manager->undeletableNames = {"locked"};
  ScopedDefaultManager installed(manager);
  whack(WhackKind::Full);

  Names left = entryNames(dataDirectory());
  ASSERT_TRUE(left.erase("corvane.log"));
  ASSERT_EQ(left.size(), 1u);
  const std::string aside = *left.begin();
  EXPECT_TRUE(isMovedAside(aside, "TFSM")) << aside;
  EXPECT_EQ(entryNames(dataDirectory() / aside / "Contacts"), Names{"locked"});
}

// One stuck entry does not keep the others: the wipe goes on past it, raises
// once naming it, and keeps what tells the next run to wipe again.
TEST_F(WipeTest, EntryThatCanNeitherGoNorMoveIsReportedAfterTheRest) {
  std::vector<std::string> entries{"data.version",
                                   "storeliftCrashSentinel",
                                   "cleanup.time",
                                   "conflict.count",
                                   "TFSM/",
                                   "TFSM/locked",
                                   "Stuck/",
                                   "Stuck/locked",
                                   "ClientsWithChanges/",
                                   "clientdata/",
                                   "clientdata/short->../data.version"};
  for (int i = 0; i < 8; ++i) entries.push_back("leftover-" + std::to_string(i));
  createEntries(dataDirectory(), entries);

  auto manager = std::make_shared<FaultyFileManager>();
  manager->undeletableNames = {"locked"};
  manager->unmovablePaths = {(dataDirectory() / "TFSM").string(),
                             (dataDirectory() / "Stuck").string()};
  ScopedDefaultManager installed(manager);

  for (const WhackKind kind : {WhackKind::Keeping, WhackKind::Full}) {
    try {
      whack(kind);
      ADD_FAILURE() << "no exception";
    } catch (const WbException& exception) {
      const std::string reason = exception.reason().utf8Lossy();
      EXPECT_NE(reason.find("2 entries are still in place"), std::string::npos) << reason;
      EXPECT_NE(reason.find((dataDirectory() / "TFSM").string()), std::string::npos) << reason;
      EXPECT_NE(reason.find((dataDirectory() / "Stuck").string()), std::string::npos) << reason;
    }
    Names expected{"TFSM", "Stuck", "data.version", "storeliftCrashSentinel"};
    if (kind == WhackKind::Keeping) expected.insert("clientdata");
    EXPECT_EQ(entryNames(dataDirectory()), expected) << (kind == WhackKind::Full);
    EXPECT_EQ(entryNames(dataDirectory() / "TFSM"), Names{"locked"});
  }
}

// A wipe killed or failed at any point must leave a directory that the next
// run wipes again: the store's own names outlast everything else, the admin
// database outlasts them, "data.version" outlasts it, and the sentinel goes
// last of all.
TEST_F(WipeTest, RemovesTheEntriesThatRouteTheNextRunLast) {
  createEntries(dataDirectory(),
                {"storeliftCrashSentinel", "data.version", "admin.syncdb", "admin.syncdb-journal",
                 "TFSM/", "clientdata/", "notes", "cleanup.time", "zz-other/"});
  auto manager = std::make_shared<FaultyFileManager>();
  ScopedDefaultManager installed(manager);
  whack(WhackKind::Full);
  std::vector<std::string> order;
  for (const std::string& path : manager->removedPaths) {
    order.push_back(std::filesystem::path(path).filename().string());
  }
  ASSERT_EQ(order.size(), 9u);
  const auto position = [&](const std::string& name) {
    return std::ranges::find(order, name) - order.begin();
  };
  for (const char* other : {"notes", "zz-other"}) {
    for (const char* store : {"TFSM", "clientdata", "cleanup.time"}) {
      EXPECT_LT(position(other), position(store)) << other << " " << store;
    }
  }
  for (const char* store : {"TFSM", "clientdata", "cleanup.time"}) {
    EXPECT_LT(position(store), position("admin.syncdb")) << store;
  }
  EXPECT_LT(position("admin.syncdb"), position("data.version"));
  EXPECT_EQ(order.back(), "storeliftCrashSentinel");
}

// Requests a stop once it has removed that many entries, as a SIGTERM
// between two of the wipe's removals would.
class StoppingFileManager : public FaultyFileManager {
 public:
  explicit StoppingFileManager(std::size_t stopAfter) : stopAfter_(stopAfter) {}
  bool removeFileAt(const WbDirectoryHandle& directory, const WbString& name,
                    WbFileManagerHandler* handler) override {
    const bool removed = FaultyFileManager::removeFileAt(directory, name, handler);
    if (removedPaths.size() == stopAfter_) wb::requestStop(SIGTERM);
    return removed;
  }

 private:
  std::size_t stopAfter_;
};

// A stop ends the wipe between two entries. Whatever the point, the entries
// that route the next run are still there until everything else the wipe
// removes is gone ("data.version" tells it to wipe again, the sentinel is
// there as long as the store is half wiped), nothing is moved aside, and a
// wipe started again finishes the job.
TEST_F(WipeTest, AStopEndsItBetweenEntriesAndTheNextWipeFinishesIt) {
  const std::vector<std::string> entries{"storeliftCrashSentinel",
                                         "data.version",
                                         "admin.syncdb",
                                         "TFSM/",
                                         "TFSM/Contacts/",
                                         "TFSM/Contacts/truth.syncdb",
                                         "clientdata/",
                                         "clientdata/mail/",
                                         "clientdata/mail/scratch",
                                         "clientdata/mail/clientname.txt",
                                         "clientdata/notes/",
                                         "clientdata/notes/cache",
                                         "notes",
                                         "corvane.log"};
  for (const WhackKind kind : {WhackKind::Full, WhackKind::Keeping}) {
    const bool full = kind == WhackKind::Full;
    // Full: 6 entries at the top; keeping: 4 there and 2 in the clients.
    for (std::size_t stopAfter = 0; stopAfter < 6; ++stopAfter) {
      SCOPED_TRACE(std::string(full ? "full" : "keeping") + " wipe stopped after " +
                   std::to_string(stopAfter) + " removals");
      std::filesystem::remove_all(dataDirectory());
      createEntries(dataDirectory(), entries);
      auto manager = std::make_shared<StoppingFileManager>(stopAfter);
      if (stopAfter == 0) wb::requestStop(SIGTERM);
      {
        ScopedDefaultManager installed(manager);
        try {
          whack(kind);
          ADD_FAILURE() << "the wipe was not stopped";
        } catch (const RunStopped& stopped) {
          EXPECT_EQ(stopped.storeChanged(), stopAfter > 0);
        }
      }
      wb::clearStopRequest();
      EXPECT_EQ(manager->removedPaths.size(), stopAfter);
      const Names left = entryNames(dataDirectory());
      const Names original{"storeliftCrashSentinel",
                           "data.version",
                           "admin.syncdb",
                           "TFSM",
                           "clientdata",
                           "notes",
                           "corvane.log"};
      for (const std::string& name : left) EXPECT_TRUE(original.contains(name)) << name;
      if (left.contains("TFSM") || left.contains("notes") ||
          (full && (left.contains("admin.syncdb") || left.contains("clientdata")))) {
        EXPECT_TRUE(left.contains("data.version"));
      }
      if (left.contains("data.version")) {
        EXPECT_TRUE(left.contains("storeliftCrashSentinel"));
      }

      EXPECT_NO_THROW(whack(kind));
      const Names kept =
          full ? Names{"corvane.log"} : Names{"corvane.log", "admin.syncdb", "clientdata"};
      EXPECT_EQ(entryNames(dataDirectory()), kept);
      if (!full) {
        EXPECT_EQ(entryNames(dataDirectory() / "clientdata/mail"), Names{"clientname.txt"});
        EXPECT_TRUE(entryNames(dataDirectory() / "clientdata/notes").empty());
      }
    }
  }
}

// An entry that another process removed after the listing is gone, which is
// what the wipe wants: it is no failure, at the top or inside a client.
TEST_F(WipeTest, EntriesRemovedByAnotherProcessMeanwhileAreNoFailure) {
  for (const WhackKind kind : {WhackKind::Keeping, WhackKind::Full}) {
    createEntries(dataDirectory(), {"data.version", "TFSM/", "TFSM/segment", "clientdata/",
                                    "clientdata/mail/", "clientdata/mail/scratch"});
    auto manager = std::make_shared<FaultyFileManager>();
    manager->vanishingPaths = {(dataDirectory() / "TFSM").string(),
                               (dataDirectory() / "clientdata/mail/scratch").string()};
    ScopedDefaultManager installed(manager);
    EXPECT_NO_THROW(whack(kind)) << (kind == WhackKind::Full);
    EXPECT_EQ(entryNames(dataDirectory()), kind == WhackKind::Full ? Names{} : Names{"clientdata"});
  }
}

}  // namespace
}  // namespace datadir_test
