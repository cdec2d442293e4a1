/*
 * Checks the example stores three ways: the script still reproduces them, the version 30 archive
 * passes through the import code called in process, and the installed launcher upgrades each one.
 * Imports and upgrades run on scratch copies, since both change the store they are given. The
 * upgrade test takes its cases from SampleOutcome values, which pair a sample with the exact tree
 * expected afterwards and a callback for contents that a listing can't show.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "InstalledTree.h"
#include "admin/OldAdminArchiveImport.h"
#include "support/ChildProcess.h"
#include "support/CorvaneFixtures.h"
#include "support/CurrentVersion.h"
#include "support/TempDir.h"

namespace install_test {
namespace {

using testing_support::kCurrentVersion;

using testing_support::listTree;
using testing_support::ProcessOptions;
using testing_support::readFile;
using testing_support::runProcess;
using testing_support::TempDir;
using testing_support::TestDatabase;

using Rows = std::vector<std::vector<std::string>>;

const std::string kExamples = STORELIFT_SOURCE_DIR "/examples";
const std::string kMakeSamples = kExamples + "/make-sample-store.sh";
// A sample added here also has to join the directory list in the first test, and the Values at the
// end if it is to be upgraded.
const std::vector<std::string> kSamples = {"sample-store-86", "sample-store-80", "sample-store-30"};

// A failed ASSERT_EQ returns from this helper only, so the calling test runs on and its own checks
// fail after it.
void makeSamples(const std::string& directory) {
  const auto made = runProcess({kMakeSamples, directory});
  ASSERT_EQ(made.exitStatus, 0) << made.err;
}

// `to` must not exist yet: cp would put the copy inside an existing directory, as
// store/sample-store-30, instead of making it the store itself.
void copyTree(const std::string& from, const std::string& to) {
  const auto copied = runProcess({findProgram("cp"), "-a", from, to});
  ASSERT_EQ(copied.exitStatus, 0) << copied.err;
}

// Uses EXPECT because ASSERT needs a void function; after a failure the caller still gets whatever
// was printed.
std::string dump(const std::string& database) {
  const auto dumped = runProcess({findProgram("sqlite3"), database, ".dump"});
  EXPECT_EQ(dumped.exitStatus, 0) << dumped.err;
  return dumped.out;
}

// The README's worked example runs on the shipped samples; they must be
// exactly what the script makes, or they could not be made again.
TEST(SampleStoreTest, ShippedSamplesAreWhatTheScriptMakes) {
  ASSERT_NE(findProgram("sqlite3"), "") << "install the Debian package sqlite3";
  const TempDir made;
  makeSamples(made.path());
  // The loop below visits just the names in kSamples, so this listing is what catches an extra
  // directory made by the script.
  EXPECT_EQ(testing_support::listDirectory(made.path()),
            (std::vector<std::string>{"sample-store-30", "sample-store-80", "sample-store-86"}));
  for (const std::string& sample : kSamples) {
    SCOPED_TRACE(sample);
    const std::string shipped = kExamples + "/" + sample;
    const std::string remade = made / sample;
    // Has to hold before the files are compared, because the loop walks the shipped list alone and
    // opens each entry on both sides.
    ASSERT_EQ(listTree(remade), listTree(shipped));
    for (const std::string& entry : listTree(shipped)) {
      const std::string a = shipped + "/" + entry, b = remade + "/" + entry;
      if (std::filesystem::is_directory(a)) continue;
      // Compared as SQL text: equal contents can differ in bytes, as a database header records the
      // SQLite version that last wrote it.
      if (entry.ends_with(".syncdb")) {
        EXPECT_EQ(dump(b), dump(a)) << entry;
      } else {
        EXPECT_EQ(readFile(b), readFile(a)) << entry;
      }
    }
  }
}

TEST(SampleStoreTest, ScriptRemakesOnlyItsOwnDirectories) {
  const TempDir out;
  testing_support::writeFile(out / "keep.txt", "mine");
  testing_support::makeDirectories(out / "sample-store-86/stale");
  // The first run meets a directory with a stale entry in it, the second meets the script's own
  // output; both must succeed.
  makeSamples(out.path());
  makeSamples(out.path());
  EXPECT_EQ(readFile(out / "keep.txt"), "mine");
  EXPECT_FALSE(testing_support::pathExists(out / "sample-store-86/stale"));
  EXPECT_EQ(runProcess({kMakeSamples}).exitStatus, 2);
}

// The archive of the version 30 sample is a real one: read through the
// tool's own import it gives its two clients and its generation.
TEST(SampleStoreTest, Version30ArchiveImportsIntoTheAdminDatabase) {
  const TempDir scratch;
  copyTree(kExamples + "/sample-store-30", scratch / "store");
  importOldAdminArchive(Store(WbString(scratch / "store")), WbFileManager::defaultManager());
  // The import renames the archive rather than deleting it: the old name is gone and the same
  // bytes are found under the new one.
  EXPECT_FALSE(testing_support::pathExists(scratch / "store/palimo.adminarchive"));
  EXPECT_EQ(readFile(scratch / "store/schemas.adminarchive"),
            readFile(kExamples + "/sample-store-30/palimo.adminarchive"));
  TestDatabase database(scratch / "store/admin.syncdb", false);
  // Ordering by rowid makes the order in which the clients were stored part of the check.
  EXPECT_EQ(
      database.rows("SELECT client_id, display_name FROM clients ORDER BY rowid"),
      (Rows{{"com.palimo.calendar", "Palimo Calendar"}, {"com.vantrel.mail", "Vantrel Mail"}}));
  EXPECT_EQ(database.scalar("SELECT count(*) FROM sync_states"), "3");
  EXPECT_EQ(database.scalar("SELECT value FROM properties WHERE key = 'sync_generation'"), "17");
}

// treeAfter is compared as a sequence, so it must follow listTree's order, directories included;
// in the lists below uppercase names come before lowercase ones. `check` receives the store's path
// and the tool's standard error.
struct SampleOutcome {
  std::string sample;
  std::vector<std::string> treeAfter;
  std::function<void(const std::string& store, const std::string& log)> check;
};

// Found by GoogleTest through argument-dependent lookup; without it a failure would show the
// struct as raw bytes.
void PrintTo(const SampleOutcome& outcome, std::ostream* out) { *out << outcome.sample; }

class SampleUpgradeTest : public ::testing::TestWithParam<SampleOutcome> {};

// What the worked example shows: each sample, upgraded by the installed
// tool, reaches 88 by its own road.
TEST_P(SampleUpgradeTest, InstalledToolBringsTheSampleTo88) {
  const SampleOutcome& outcome = GetParam();
  const InstalledTree tree;
  ASSERT_TRUE(tree.installed()) << tree.output();
  const std::string scratch = tree.scratch("run");
  const std::string store = scratch + "/store";
  copyTree(kExamples + "/" + outcome.sample, store);
  ProcessOptions options;
  options.environment = isolatedEnvironment(scratch);
  options.environment["CORVANE_LOG_LEVEL"] = "0";

  const auto result = runProcess({tree.launcher(), "-DataDirectory", store}, options);
  // Stops here on failure, so that the tool's own error is reported and not a string of
  // differences in the store.
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(readFile(store + "/data.version"), kCurrentVersion);
  // An exact match, so a leftover journal or temporary file fails as well as a missing one.
  EXPECT_EQ(listTree(store), outcome.treeAfter);
  outcome.check(store, result.err);
}

const std::string kState = "3f786850e387550fdab836ed7e6dc881de23001b";

INSTANTIATE_TEST_SUITE_P(
    Samples, SampleUpgradeTest,
    ::testing::Values(
        SampleOutcome{
            "sample-store-86",
            {"admin.syncdb", "clientdata", "clientdata/com.vantrel.mail",
             "clientdata/com.vantrel.mail/clientname.txt", "conflict.count", "data.version"},
            [](const std::string& store, const std::string& log) {
              EXPECT_EQ(readFile(store + "/conflict.count"), "3");
              TestDatabase database(store + "/admin.syncdb", false);
              EXPECT_EQ(database.rows("SELECT client_id FROM clients ORDER BY rowid"),
                        (Rows{{"com.vantrel.mail"}, {"com.vantrel.notes"}, {"org.example.tasks"}}));
              // Rows left behind by a removed client would not show in the clients table, so they
              // are counted here.
              EXPECT_EQ(database.scalar("SELECT count(*) FROM sync_states WHERE "
                                        "client_id LIKE 'com.palimo.%'"),
                        "0");
              EXPECT_NE(log.find("Unregistering client with Id: com.palimo.bookmarks"),
                        std::string::npos)
                  << log;
            }},
        SampleOutcome{"sample-store-80",
                      {"ClientsWithChanges", "TFSM", "TFSM/com.vantrel.calendars",
                       "TFSM/com.vantrel.calendars/truth.syncdb", "TFSM/com.vantrel.contacts",
                       "TFSM/com.vantrel.contacts/truth.syncdb", "TFSM/com.vantrel.notes",
                       "TFSM/com.vantrel.notes/truth.syncdb", "admin.syncdb", "clientdata",
                       "clientdata/com.vantrel.mail", "clientdata/com.vantrel.mail/" + kState,
                       "clientdata/com.vantrel.mail/clientname.txt", "clientdata/com.vantrel.notes",
                       "clientdata/com.vantrel.notes/clientname.txt", "data.version"},
                      [](const std::string& store, const std::string&) {
                        TestDatabase database(store + "/admin.syncdb", false);
                        EXPECT_EQ(database.rows("SELECT client_id, id_number FROM clients "
                                                "ORDER BY rowid"),
                                  (Rows{{"com.vantrel.mail", "1"},
                                        {"com.vantrel.notes", "2"},
                                        {"org.example.tasks", "3"}}));
                        // One row of "3" means that every state has that mode; an empty table
                        // would give no row and fail too.
                        EXPECT_EQ(database.rows("SELECT DISTINCT sync_mode FROM sync_states"),
                                  (Rows{{"3"}}));
                      }},
        SampleOutcome{"sample-store-30",
                      {"ClientsWithChanges", "clientdata", "corvane.log", "data.version"},
                      [](const std::string& store, const std::string&) {
                        // The tree above has no admin.syncdb, though the import test gets one from
                        // this same sample: here the store is reset, not converted. The log
                        // survives with nothing added to it.
                        EXPECT_EQ(readFile(store + "/corvane.log"),
                                  readFile(kExamples + "/sample-store-30/corvane.log"));
                      }}),
    [](const ::testing::TestParamInfo<SampleOutcome>& info) {
      // GoogleTest allows no hyphen in a parameter name, so sample-store-86 becomes samplestore86;
      // the results must stay distinct.
      std::string name = info.param.sample;
      std::erase(name, '-');
      return name;
    });

}  // namespace
}  // namespace install_test
