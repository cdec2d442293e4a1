/*
 * Builds Corvane data directories for the tests and turns them into lists of strings that can be
 * compared. writeStore lays out a small store, writeLargeStore adds many empty files to one, and
 * leaveHotJournal and switchToWal change the admin database of a store already written. The
 * fixture functions both fill that database and serve as expected values, so changing one changes
 * what the tests expect.
 */
#include "StoreFixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "support/CorvaneFixtures.h"
#include "support/TempDir.h"

namespace e2e_test {

namespace {

using testing_support::AdminClient;
using testing_support::makeDirectories;
using testing_support::TestDatabase;
using testing_support::writeFile;
}  // namespace

std::vector<AdminClient> fixtureClients() {
  return {
      {"com.palimo.legacy", {{"com.vantrel.contacts", 1}}, 0, "com.palimo.legacy display"},
      {"com.vantrel.mail",
       {{"com.vantrel.contacts", 1}, {"com.vantrel.calendars", 2}},
       0,
       "com.vantrel.mail display"},
      {"org.example.notes", {{"org.example.notes", 1}}, 0, "org.example.notes display"},
  };
}

// The distinct classes of the clients above, in order of first use; com.vantrel.contacts has two
// users but stands here once. Keep the two lists in step by hand.
std::vector<std::string> fixtureDataClasses() {
  return {"com.vantrel.contacts", "com.vantrel.calendars", "org.example.notes"};
}

std::vector<std::string> queryColumn(const std::string& databasePath, const std::string& sql) {
  TestDatabase db(databasePath, TestDatabase::ReadOnly{});
  std::vector<std::string> values;
  // Keeps the first column of each row, so a count(*) query gives a list of one string.
  for (auto& row : db.rows(sql)) values.push_back(std::move(row.at(0)));
  return values;
}

testing_support::AdminDatabase fixtureAdminDatabase() {
  return {
      .clients = fixtureClients(),
      .syncGeneration = 5,
      .conflicts = {
          {"com.vantrel.mail", false}, {"com.vantrel.mail", false}, {"com.vantrel.mail", true}}};
}

void leaveHotJournal(const std::string& store) {
  const std::string database = store + "/admin.syncdb";
  // The old database goes first, and the new one gets the same fixture contents, so expectations
  // for a plain store still hold.
  std::filesystem::remove(database);
  testing_support::writeAdminDatabaseWithHotJournal(database, fixtureAdminDatabase());
}

void switchToWal(const std::string& store) {
  TestDatabase db(store + "/admin.syncdb", false);
  if (db.scalar("PRAGMA journal_mode = WAL") != "wal") {
    throw std::runtime_error("the fixture's admin database did not switch to WAL");
  }
}

void writeStore(const std::string& d, const std::optional<std::string>& versionText) {
  makeDirectories(d);
  // No value leaves the file out, while an empty string creates an empty file. The text is written
  // without a newline, as tests compare it exactly.
  if (versionText) writeFile(d + "/data.version", *versionText);
  testing_support::writeAdminDatabase(d + "/admin.syncdb", fixtureAdminDatabase());
  writeFile(d + "/schemas.adminarchive", "schema archive bytes");
  // The archive's client and its generation 9 do not occur in the admin database, whose generation
  // is 5, so data taken from here can be recognised.
  writeFile(d + "/palimo.adminarchive",
            R"({"clients": {"a": {"$class": "KVRClient", "clientId": "com.palimo.archived",)"
            R"( "displayName": "Archived", "syncStates": []}}, "syncgeneration": 9})");
  const std::string client = d + "/clientdata/com.vantrel.mail";
  makeDirectories(client);
  writeFile(client + "/clientname.txt", "Mail");
  writeFile(client + "/0123456789abcdef0123456789abcdef01234567", "state");
  writeFile(client + "/0123456789abcdef0123456789abcdef01234567.old", "old state");
  writeFile(client + "/scratch", "scratch");
  // The targets are relative and resolve inside clientdata. symlink fails on an existing name, so
  // a store must be removed before it is written again at the same path.
  if (::symlink("com.vantrel.mail", (d + "/clientdata/com.vantrel.alias").c_str()) != 0 ||
      ::symlink("com.vantrel.mail", (d + "/clientdata/stale-alias").c_str()) != 0) {
    throw std::runtime_error("symlink failed");
  }
  makeDirectories(d + "/TFSM/retired.class");
  writeFile(d + "/TFSM/retired.class/truth.syncdb", "old segment");
  makeDirectories(d + "/ClientsWithChanges");
  writeFile(d + "/ClientsWithChanges/com.vantrel.mail", "");
  makeDirectories(d + "/Contents");
  writeFile(d + "/Contents/Info", "kept by every wipe");
  writeFile(d + "/corvane.log", "earlier log\n");
  writeFile(d + "/cleanup.time", "1700000000");
  writeFile(d + "/conflict.count", "7");
  writeFile(d + "/stray.txt", "stray");
}

void writeLargeStore(const std::string& d, const std::string& versionText, int fileCount) {
  writeStore(d, versionText);
  std::string directory;
  for (int i = 0; i < fileCount; ++i) {
    // Each directory takes 100 files: a count of 250 gives segment0 to segment2, the last with 50.
    // The parent TFSM comes from writeStore. The many files give a wipe enough unlinkat calls for
    // a test to stop it midway.
    if (i % 100 == 0) {
      directory = d + "/TFSM/segment" + std::to_string(i / 100);
      if (::mkdir(directory.c_str(), 0700) != 0) throw std::runtime_error("mkdir " + directory);
    }
    const std::string file = directory + "/page" + std::to_string(i % 100);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("create " + file);
    ::close(fd);
  }
}

// Entries look like "TFSM/", "data.version <hash>" or "clientdata/stale-alias ->
// com.vantrel.mail". Modes and times are left out, so a file rewritten with the same bytes
// compares equal. std::hash need only agree within one run of the program, so don't store these
// strings.
std::vector<std::string> snapshot(const std::string& directory) {
  std::vector<std::string> entries;
  for (const std::string& relative : testing_support::listTree(directory)) {
    const std::string path = directory + "/" + relative;
    struct stat info {};
    ::lstat(path.c_str(), &info);
    std::string entry = relative;
    if (S_ISREG(info.st_mode)) {
      entry += " " + std::to_string(std::hash<std::string>()(testing_support::readFile(path)));
    } else if (S_ISLNK(info.st_mode)) {
      entry += " -> " + std::filesystem::read_symlink(path).string();
    } else {
      entry += "/";
    }
    entries.push_back(entry);
  }
  return entries;
}

std::vector<std::string> detailedSnapshot(const std::string& directory) {
  // Files above 1 MiB are not read; a change in them shows through size, mode or time.
  constexpr off_t kDigestedSize = 1 << 20;
  std::vector<std::string> entries;
  for (const std::string& relative : testing_support::listTree(directory)) {
    const std::string path = directory + "/" + relative;
    struct stat info {};
    // The tree may change while it is listed, so an entry that has gone is recorded rather than
    // ending the snapshot.
    if (::lstat(path.c_str(), &info) != 0) {
      entries.push_back(relative + " vanished while listed");
      continue;
    }
    // Printed in decimal: 0600 appears as 384.
    const std::string mode = std::to_string(info.st_mode & 07777);
    // Nanoseconds are not padded, so 5 s and 7 ns reads "5.7"; the text is for comparing, not for
    // arithmetic.
    const std::string mtime =
        std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
    std::string entry = relative;
    if (S_ISREG(info.st_mode)) {
      entry += " file " + mode + " " + std::to_string(info.st_size) + " bytes " + mtime;
      if (info.st_size <= kDigestedSize) {
        entry += " " + std::to_string(std::hash<std::string>()(testing_support::readFile(path)));
      }
    } else if (S_ISDIR(info.st_mode)) {
      // A directory's time moves when a name in it is added or removed, so even a file created and
      // deleted again leaves a trace.
      entry += " directory " + mode + " " + mtime;
    } else if (S_ISLNK(info.st_mode)) {
      entry += " -> " + std::filesystem::read_symlink(path).string();
    } else {
      entry += " special " + std::to_string(info.st_mode) + " " + mtime;
    }
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace e2e_test
