/*
 * Runs importOldAdminArchive on temporary directories and checks both the database and the files
 * it leaves. A test writes palimo.adminarchive, runs the import and reads admin.syncdb back with
 * plain SQLite. On success the clients, their states and the generation are in the database and
 * the archive has become schemas.adminarchive. On failure the exception is turned into a Raised
 * value, the archive must be unchanged and the database must hold no rows. The last two tests pass
 * a DryRunRecorder, which must collect the planned actions while the disk stays as it was.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "admin/OldAdminArchiveImport.h"
#include "base/WbException.h"
#include "base/WbString.h"
#include "corvane/KVRException.h"
#include "datadir/DryRunRecorder.h"
#include "support/CorvaneFixtures.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace admin_test {
namespace {

using testing_support::listDirectory;
using testing_support::pathExists;
using testing_support::readFile;
using testing_support::runAsUnprivilegedUser;
using testing_support::TempDir;
using testing_support::TestDatabase;
using testing_support::writeFile;

// What admin.syncdb holds, read with SQLite itself rather than the framework.
struct AdminContents {
  std::vector<std::pair<std::string, std::string>> clients;  // id, display name; rowid order
  std::vector<std::string> syncStates;                       // "client/class/mode"
  std::vector<std::string> dataClasses;
  // Empty when the property has no row, which is not the same as a stored 0: an import of an
  // archive without a generation must store 0.
  std::optional<std::int64_t> syncGeneration;

  // True for a missing database and also for one that has its tables but no rows in them, so
  // failure tests need not care whether the file was created before the import gave up. A stored
  // generation of 0 counts as content.
  bool holdsNothing() const {
    return clients.empty() && syncStates.empty() && dataClasses.empty() && !syncGeneration;
  }
};

AdminContents readAdminDatabase(const std::string& path) {
  AdminContents contents;
  // A missing file answers as empty contents instead of an error, and the check keeps the test
  // from opening a database that is not there.
  if (!pathExists(path)) {
    return contents;
  }
  TestDatabase db(path, TestDatabase::ReadOnly{});
  // Ordering by rowid gives back the order of insertion, which lets the tests see in which order
  // the import went through the dictionary.
  for (const auto& row : db.rows("SELECT client_id, display_name FROM clients ORDER BY rowid")) {
    contents.clients.emplace_back(row[0], row[1]);
  }
  for (const auto& row :
       db.rows("SELECT client_id, data_class, sync_mode FROM sync_states ORDER BY rowid")) {
    contents.syncStates.push_back(row[0] + "/" + row[1] + "/" + row[2]);
  }
  for (const auto& row : db.rows("SELECT name FROM data_classes ORDER BY name")) {
    contents.dataClasses.push_back(row[0]);
  }
  for (const auto& row : db.rows("SELECT value FROM properties WHERE key = 'sync_generation'")) {
    // The value arrives as text and can be as large as 4294967295, which a 32-bit signed integer
    // could not hold.
    contents.syncGeneration = std::stoll(row[0]);
  }
  return contents;
}

// Builds one encoded client. The texts go in without escaping, so callers must pass identifiers,
// names and data classes that need none in JSON. For example, clientJson("a", "A", {}) gives an
// object with class KVRClient, clientId "a", displayName "A" and an empty syncStates list.
std::string clientJson(const std::string& id, const std::string& displayName,
                       const std::vector<std::pair<std::string, int>>& states) {
  std::string json = R"({"$class": "KVRClient", "clientId": ")" + id + R"(", "displayName": ")" +
                     displayName + R"(", "syncStates": [)";
  for (std::size_t i = 0; i < states.size(); ++i) {
    // The literal is made a std::string because the separator is a plain C string, and two C
    // strings cannot be joined with +. The separator is empty for the first state, so the list has
    // no leading comma.
    json += (i ? ", " : "") + std::string(R"({"$class": "KVRSyncState", "dataClass": ")") +
            states[i].first + R"(", "syncMode": )" + std::to_string(states[i].second) + "}";
  }
  return json + "]}";
}

// An exception copied into plain strings, so that a table of cases can state what it expects. The
// class is kept beside the name because the two exception types are raised for different kinds of
// bad archive.
struct Raised {
  std::string exceptionClass;
  std::string name;
  std::string reason;
};

class OldAdminArchiveImport : public ::testing::Test {
 protected:
  std::string archivePath() const { return directory_ / "palimo.adminarchive"; }
  std::string schemaArchivePath() const { return directory_ / "schemas.adminarchive"; }
  std::string adminPath() const { return directory_ / "admin.syncdb"; }
  AdminContents admin() const { return readAdminDatabase(adminPath()); }

  // Runs the import on the directory; answers what it raised, or nothing
  // when it returned.
  static std::optional<Raised> runImportIn(const std::string& directory) {
    // KVRException is tried first, so it is reported under its own class even if it could also be
    // caught as a WbException. Exceptions of other types are not turned into an answer; they leave
    // the function and fail the test.
    try {
      importOldAdminArchive(Store(WbString(directory)), WbFileManager::defaultManager());
      return std::nullopt;
    } catch (const KVRException& exception) {
      return Raised{"KVRException", exception.name().utf8Lossy(), exception.reason().utf8Lossy()};
    } catch (const WbException& exception) {
      return Raised{"WbException", exception.name().utf8Lossy(), exception.reason().utf8Lossy()};
    }
  }
  std::optional<Raised> runImport() const { return runImportIn(directory_.path()); }

  // A failed import leaves the archive where and as it was, and nothing of it
  // in the admin database.
  void expectUntouchedAfterFailure(const std::string& archiveBytes) {
    // A failed ASSERT in here leaves this helper alone, not the test that called it; the test is
    // still marked as failed.
    ASSERT_TRUE(pathExists(archivePath()));
    // lstat looks at the entry itself and does not follow a link. The bytes are compared just for
    // a regular file, since other kinds of entry have no contents to read back.
    struct stat status {};
    ASSERT_EQ(::lstat(archivePath().c_str(), &status), 0);
    if (S_ISREG(status.st_mode)) {
      EXPECT_EQ(readFile(archivePath()), archiveBytes);
    }
    EXPECT_FALSE(pathExists(schemaArchivePath()));
    // Checks rows, not the absence of the file: a failed import may leave an admin database behind
    // as long as nothing of the archive is in it.
    EXPECT_TRUE(admin().holdsNothing());
  }

  // The expected reason carries the full path, so it has to be built for the directory of the
  // running test.
  std::string cannotBeRead() const {
    return "Quarnel OLD admin archive exists but cannot be read " + archivePath();
  }

  TempDir directory_;
};

TEST_F(OldAdminArchiveImport, WithoutAnArchiveAnswersYesAndTouchesNothing) {
  EXPECT_EQ(runImport(), std::nullopt);
  // With no archive the import must not even create the admin database.
  EXPECT_TRUE(listDirectory(directory_.path()).empty());

  // A dangling link is no archive either; it is left alone.
  ASSERT_EQ(::symlink((directory_ / "gone").c_str(), archivePath().c_str()), 0);
  EXPECT_EQ(runImport(), std::nullopt);
  // The link is still listed and nothing has appeared beside it, neither a database nor a moved
  // archive.
  EXPECT_EQ(listDirectory(directory_.path()), std::vector<std::string>{"palimo.adminarchive"});
}

TEST_F(OldAdminArchiveImport, CarriesClientsAndGenerationIntoOneCommitAndMovesTheArchive) {
  // Dictionary order differs from identifier order: the clients go in as the
  // dictionary enumerates.
  const std::string archive =
      R"({"syncgeneration": 17, "clients": {)"
      R"("k1": )" +
      clientJson("zulu", "Phone", {{"com.corvane.contacts", 1}, {"com.corvane.calendars", 2}}) +
      ", " + R"("k2": )" + clientJson("alpha", "Laptop", {{"com.corvane.contacts", 3}}) + ", " +
      R"("k3": )" + clientJson("mike", "", {}) + "}}";
  writeFile(archivePath(), archive);

  EXPECT_EQ(runImport(), std::nullopt);

  const AdminContents contents = admin();
  // "mike" has an empty display name, which is stored as a SQL NULL and not as an empty text; the
  // query below tells the two apart.
  EXPECT_EQ(contents.clients, (std::vector<std::pair<std::string, std::string>>{
                                  {"zulu", "Phone"}, {"alpha", "Laptop"}, {"mike", "NULL"}}));
  // "NULL" is also how a text of those letters would read.
  EXPECT_EQ(TestDatabase(adminPath(), TestDatabase::ReadOnly{})
                .scalar("SELECT display_name IS NULL FROM clients WHERE client_id = 'mike'"),
            "1");
  // States follow the order of the clients and, within a client, the order of its list: both of
  // zulu's come before alpha's.
  EXPECT_EQ(contents.syncStates,
            (std::vector<std::string>{"zulu/com.corvane.contacts/1", "zulu/com.corvane.calendars/2",
                                      "alpha/com.corvane.contacts/3"}));
  // Two clients name com.corvane.contacts, yet the class is stored once. The helper sorts by name,
  // so calendars comes first here although contacts was met first.
  EXPECT_EQ(contents.dataClasses,
            (std::vector<std::string>{"com.corvane.calendars", "com.corvane.contacts"}));
  EXPECT_EQ(contents.syncGeneration, 17);
  // The archive is moved, not rewritten: the new file must have the very bytes of the old one.
  EXPECT_EQ(readFile(schemaArchivePath()), archive);
  EXPECT_FALSE(pathExists(archivePath()));
  EXPECT_FALSE(pathExists(adminPath() + "-journal"));
}

// Pins down what counts as a complete archive: either key may be absent, unknown keys are ignored,
// 17.0 passes as the integer 17, and 4294967295, which is 2^32 - 1, is the largest generation
// accepted.
TEST_F(OldAdminArchiveImport, MissingKeysReadAsNoClientsAndGenerationZero) {
  struct Case {
    std::string archive;
    std::size_t clients;
    std::int64_t generation;
  };
  const std::vector<Case> cases = {
      {R"({"syncgeneration": 5})", 0, 5},
      {R"({"clients": {"a": )" + clientJson("a", "A", {}) + "}}", 1, 0},
      {R"({})", 0, 0},
      {R"({"clients": {}, "syncgeneration": 0})", 0, 0},
      {R"({"clients": {}, "syncgeneration": 4294967295})", 0, 4294967295},
      {R"({"syncgeneration": 17.0, "other": [1, {"x": null}]})", 0, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    // Each case needs its own directory: the schemas.adminarchive left by one case would block the
    // move in the next.
    TempDir directory;
    writeFile(directory / "palimo.adminarchive", c.archive);

    EXPECT_EQ(runImportIn(directory.path()), std::nullopt);
    const AdminContents contents = readAdminDatabase(directory / "admin.syncdb");
    EXPECT_EQ(contents.clients.size(), c.clients);
    // An empty optional is not equal to 0, so this also proves that a row was written when the key
    // was missing.
    EXPECT_EQ(contents.syncGeneration, c.generation);
    EXPECT_EQ(readFile(directory / "schemas.adminarchive"), c.archive);
    EXPECT_FALSE(pathExists(directory / "palimo.adminarchive"));
  }
}

TEST_F(OldAdminArchiveImport, FailedMoveStillCommitsAndRemovesTheOldArchive) {
  // rename(2) here never replaces an existing destination, so an earlier
  // schema archive makes the move fail for real.
  writeFile(schemaArchivePath(), "earlier schema archive");
  writeFile(archivePath(),
            R"({"clients": {"x": )" + clientJson("x", "X", {}) + R"(}, "syncgeneration": 3})");

  // The failed move is not reported to the caller; the import returns as usual.
  EXPECT_EQ(runImport(), std::nullopt);

  // The clients are already committed, so the archive has to go even though it could not be moved.
  // Left in place, it would be imported again by the next run, and a repeated identifier makes an
  // import fail.
  EXPECT_FALSE(pathExists(archivePath()));
  EXPECT_EQ(readFile(schemaArchivePath()), "earlier schema archive");
  EXPECT_EQ(admin().clients.size(), 1u);
  EXPECT_EQ(admin().syncGeneration, 3);
}

// Two families of failure. Text that cannot be parsed raises a KVRException whose reason names the
// file; JSON that parses but has the wrong shape raises a WbException whose reason names the place
// and what was found there.
TEST_F(OldAdminArchiveImport, BadArchivesRaiseAndLeaveNoPartOfTheImport) {
  // Many cases put this valid client ahead of the bad part, so an import that wrote while it was
  // still checking would leave a row behind and be caught.
  const std::string good = clientJson("good", "Good", {{"com.corvane.notes", 1}});
  struct Case {
    const char* what;
    std::string archive;
    std::string exceptionClass;
    std::string name;
    std::string reason;  // empty: the unreadable archive's reason
  };
  const std::string invalid = "WbInvalidArchiveOperationException";
  // The deeply nested case has balanced brackets, so its depth is the one thing wrong with it.
  // Keys are quoted again in the reasons: the key b"2 is reported as clients["b\"2"]. The
  // generation cases lie just outside the range at both ends, -1 and 4294967296, or have a
  // fraction or another type.
  const std::vector<Case> cases = {
      {"not JSON", "clients: none", "KVRException", "WbInternalInconsistencyException", ""},
      {"empty file", "", "KVRException", "WbInternalInconsistencyException", ""},
      {"not an object", "[{\"clients\": {}}]", "KVRException", "WbInternalInconsistencyException",
       ""},
      {"truncated", R"({"clients": {"a": )" + good, "KVRException",
       "WbInternalInconsistencyException", ""},
      {"nested 100,000 deep",
       R"({"clients": {"a": )" + good + R"(}, "x": )" + std::string(100'000, '[') +
           std::string(100'000, ']') + "}",
       "KVRException", "WbInternalInconsistencyException", ""},
      {"clients a list", R"({"clients": [)" + good + "]}", "WbException", invalid,
       "clients is a WbArray, not a dictionary"},
      {"clients a string", R"({"clients": "many"})", "WbException", invalid,
       "clients is the string \"many\", not a dictionary"},
      {"clients null", R"({"clients": null})", "WbException", invalid,
       "clients is a WbNull, not a dictionary"},
      {"a value not a client", R"({"clients": {"a": )" + good + R"(, "b\"2": {"clientId": "b"}}})",
       "WbException", invalid, "clients[\"b\\\"2\"] is a WbDictionary, not a client"},
      {"a number for a client", R"({"clients": {"a": )" + good + R"(, "n": 7}})", "WbException",
       invalid, "clients[\"n\"] is the number 7, not a client"},
      {"unknown class", R"({"clients": {"a": {"$class": "PalimoClient", "clientId": "a"}}})",
       "WbException", invalid, "clients[\"a\"] has the unknown class \"PalimoClient\""},
      {"generation -1", R"({"clients": {"a": )" + good + R"(}, "syncgeneration": -1})",
       "WbException", invalid,
       "syncgeneration is the number -1, not an integer from 0 to 4294967295"},
      {"generation 1.5", R"({"clients": {"a": )" + good + R"(}, "syncgeneration": 1.5})",
       "WbException", invalid,
       "syncgeneration is the number 1.5, not an integer from 0 to 4294967295"},
      {"generation 2^32", R"({"clients": {"a": )" + good + R"(}, "syncgeneration": 4294967296})",
       "WbException", invalid,
       "syncgeneration is the number 4294967296, not an integer from 0 to 4294967295"},
      {"generation 1e300", R"({"syncgeneration": 1e300})", "WbException", invalid,
       "syncgeneration is the number 1.0000000000000001e+300, not an integer from 0 to "
       "4294967295"},
      {"generation \"17\"", R"({"clients": {"a": )" + good + R"(}, "syncgeneration": "17"})",
       "WbException", invalid,
       "syncgeneration is the string \"17\", not an integer from 0 to 4294967295"},
      {"generation true", R"({"clients": {"a": )" + good + R"(}, "syncgeneration": true})",
       "WbException", invalid,
       "syncgeneration is the boolean true, not an integer from 0 to 4294967295"},
      {"generation a dictionary", R"({"syncgeneration": {"value": 17}})", "WbException", invalid,
       "syncgeneration is a WbDictionary, not an integer from 0 to 4294967295"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir directory;
    const std::string path = directory / "palimo.adminarchive";
    writeFile(path, c.archive);

    const std::optional<Raised> raised = runImportIn(directory.path());
    // Needed before the dereferences below. A failure here ends the whole test, so later cases do
    // not run.
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->exceptionClass, c.exceptionClass);
    EXPECT_EQ(raised->name, c.name);
    // An empty expected reason stands for the message with the path, which cannot be in the table
    // because each case gets its directory inside the loop.
    EXPECT_EQ(raised->reason, c.reason.empty()
                                  ? "Quarnel OLD admin archive exists but cannot be read " + path
                                  : c.reason);
    EXPECT_EQ(readFile(path), c.archive);
    EXPECT_FALSE(pathExists(directory / "schemas.adminarchive"));
    EXPECT_TRUE(readAdminDatabase(directory / "admin.syncdb").holdsNothing());
  }
}

// Client "b" has the right class, so it gets as far as being decoded, where the number 12 is found
// in place of a text identifier.
TEST_F(OldAdminArchiveImport, ClientTheFrameworkCannotDecodeRaisesWithItsPlace) {
  const std::string archive =
      R"({"clients": {"a": )" + clientJson("a", "A", {}) +
      R"(, "b": {"$class": "KVRClient", "clientId": 12, "displayName": "B", "syncStates": []}}})";
  writeFile(archivePath(), archive);

  const std::optional<Raised> raised = runImport();
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->name, "WbInvalidArchiveOperationException");
  // The reason must name both the client's place and the field; the rest of the wording is left
  // open, so the test looks for parts instead of comparing the whole.
  EXPECT_NE(raised->reason.find("clients[\"b\"]"), std::string::npos) << raised->reason;
  EXPECT_NE(raised->reason.find("clientId"), std::string::npos) << raised->reason;
  expectUntouchedAfterFailure(archive);
}

TEST_F(OldAdminArchiveImport, FrameworkFailureMidwayRollsTheWholeImportBack) {
  // The third client repeats the first one's identifier, which the admin
  // database refuses only after two clients went in.
  const std::string archive = R"({"syncgeneration": 9, "clients": {"1": )" +
                              clientJson("one", "1", {{"c.a", 1}}) + R"(, "2": )" +
                              clientJson("two", "2", {{"c.b", 1}}) + R"(, "3": )" +
                              clientJson("one", "again", {}) + "}}";
  writeFile(archivePath(), archive);

  const std::optional<Raised> raised = runImport();
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->exceptionClass, "KVRException");
  // This covers the generation 9 and the states of c.a and c.b as well as the two clients that had
  // gone in.
  expectUntouchedAfterFailure(archive);
}

TEST_F(OldAdminArchiveImport, ArchiveThatCannotBeReadNamesItsFullPath) {
  // A directory exists but gives no data.
  ASSERT_EQ(::mkdir(archivePath().c_str(), 0700), 0);
  // The entry is found and may be opened by its owner, so the failure comes from reading it as a
  // file.
  std::optional<Raised> raised = runImport();
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->exceptionClass, "KVRException");
  EXPECT_EQ(raised->name, "WbInternalInconsistencyException");
  EXPECT_EQ(raised->reason, cannotBeRead());
  EXPECT_TRUE(pathExists(archivePath()));
  EXPECT_TRUE(admin().holdsNothing());
}

// Permissions do not stop root, so the unreadable file is read by a child
// that has dropped to an unprivileged user.
TEST_F(OldAdminArchiveImport, UnreadableFileRaisesForAnUnprivilegedUser) {
  const std::string archive = R"({"syncgeneration": 1})";
  writeFile(archivePath(), archive);
  ASSERT_EQ(::chmod(archivePath().c_str(), 0), 0);
  // The child needs search permission on the directory to reach the archive, so that the file's
  // own mode 0 is what stops it.
  ASSERT_EQ(::chmod(directory_.path().c_str(), 0755), 0);

  // The child's outcome comes back as text for the parent to compare, with a different text for
  // the expected exception, for another one and for a normal return. The literals are wrapped in
  // std::string because all returns of the lambda must have the same type.
  const std::string report = runAsUnprivilegedUser([this] {
    try {
      importOldAdminArchive(Store(WbString(directory_.path())), WbFileManager::defaultManager());
    } catch (const KVRException& exception) {
      return exception.name().utf8Lossy() + "\n" + exception.reason().utf8Lossy();
    } catch (...) {
      return std::string("raised something else");
    }
    return std::string("answered");
  });
  EXPECT_EQ(report, "WbInternalInconsistencyException\n" + cannotBeRead());
  // Without this a parent that is not root could not read the archive back for the comparison.
  ASSERT_EQ(::chmod(archivePath().c_str(), 0600), 0);
  expectUntouchedAfterFailure(archive);
}

TEST_F(OldAdminArchiveImport, HugeArchiveWithManyClientsImportsWhole) {
  constexpr int kClients = 100'000;
  // 100,000 names of 420 characters are already 42,000,000 bytes; the JSON around them takes the
  // archive past the 50,000,000 asserted below.
  const std::string padding(420, 'p');
  // 4000000000 is above 2147483647 but below 2^32, so a generation squeezed into a signed 32-bit
  // integer anywhere on the way would show.
  std::string archive = R"({"syncgeneration": 4000000000, "clients": {)";
  archive.reserve(52'000'000);
  for (int i = 0; i < kClients; ++i) {
    const std::string id = "client-" + std::to_string(i);
    // The modes run through 0, 1, 2 and 3 as i grows, one state for each client.
    archive += (i ? ", \"" : "\"") + id +
               "\": " + clientJson(id, padding, {{"com.corvane.contacts", i % 4}});
  }
  archive += "}}";
  ASSERT_GT(archive.size(), 50'000'000u);
  writeFile(archivePath(), archive);

  EXPECT_EQ(runImport(), std::nullopt);

  const AdminContents contents = admin();
  // An ASSERT, because front() and back() below are undefined on an empty vector.
  ASSERT_EQ(contents.clients.size(), static_cast<std::size_t>(kClients));
  EXPECT_EQ(contents.clients.front().first, "client-0");
  EXPECT_EQ(contents.clients.back().first, "client-99999");
  EXPECT_EQ(contents.syncStates.size(), static_cast<std::size_t>(kClients));
  EXPECT_EQ(contents.syncGeneration, 4000000000);
  EXPECT_FALSE(pathExists(archivePath()));
  // Compares the lengths and not the contents, so a mismatch does not print two archives of this
  // size.
  EXPECT_EQ(readFile(schemaArchivePath()).size(), archive.size());
}

// A dry run reads and checks the archive as the import does, then records
// the import and the move, and the directory is left exactly as it was. A
// second import through the same recorder finds the archive gone.
TEST_F(OldAdminArchiveImport, DryRunRecordsTheImportAndTheMoveAndChangesNothing) {
  const std::string archive = R"({"syncgeneration": 3, "clients": {"k1": )" +
                              clientJson("zulu", "Phone", {{"com.corvane.contacts", 1}}) +
                              R"(, "k2": )" + clientJson("alpha", "", {}) + "}}";
  writeFile(archivePath(), archive);
  // One recorder serves both calls below: the second can see the archive as gone only through the
  // move that the first one recorded.
  DryRunRecorder recorder(WbFileManager::defaultManager());
  const Store store(WbString(directory_.path()));
  importOldAdminArchive(store, recorder, &recorder);
  // Must add no action, which is why the count checked next is 2 and not 4.
  importOldAdminArchive(store, recorder, &recorder);

  ASSERT_EQ(recorder.actions().size(), 2u);
  // The import is recorded before the move, the order a real run needs: the archive may leave its
  // place only once its clients are stored. The count is the number of clients, here zulu and
  // alpha.
  const PlannedAction& imported = recorder.actions()[0];
  EXPECT_EQ(imported.kind, PlannedAction::Kind::ImportClients);
  EXPECT_EQ(imported.subject.utf8Lossy(), archivePath());
  EXPECT_EQ(imported.object.utf8Lossy(), adminPath());
  EXPECT_EQ(imported.count, 2u);
  const PlannedAction& moved = recorder.actions()[1];
  EXPECT_EQ(moved.kind, PlannedAction::Kind::Move);
  EXPECT_EQ(moved.subject.utf8Lossy(), archivePath());
  EXPECT_EQ(moved.object.utf8Lossy(), schemaArchivePath());
  // The recorder answers as if the move had happened, while the listing and the bytes checked
  // below show that the disk has not changed.
  EXPECT_TRUE(recorder.entryIsPresent(WbString(schemaArchivePath())));
  EXPECT_FALSE(recorder.entryIsPresent(WbString(archivePath())));

  EXPECT_EQ(listDirectory(directory_.path()), std::vector<std::string>{"palimo.adminarchive"});
  EXPECT_EQ(readFile(archivePath()), archive);
}

// A bad archive fails the dry run as it fails the import, before anything
// is recorded.
TEST_F(OldAdminArchiveImport, DryRunRaisesForABadArchiveAsTheImportDoes) {
  // Valid JSON with a proper clients dictionary, but k1 holds a string, so the check of the shape
  // raises and the type is WbException.
  writeFile(archivePath(), R"({"clients": {"k1": "not a client"}})");
  DryRunRecorder recorder(WbFileManager::defaultManager());
  EXPECT_THROW(importOldAdminArchive(Store(WbString(directory_.path())), recorder, &recorder),
               WbException);
  EXPECT_TRUE(recorder.actions().empty());
  // Not even an empty database may appear in a dry run.
  EXPECT_FALSE(pathExists(adminPath()));
}

}  // namespace
}  // namespace admin_test
