// A store without a version file is reset: fully when its admin database is
// damaged, keeping it (and every client in refresh) when it is sound.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Sandbox.h"
#include "StoreFixture.h"
#include "support/CurrentVersion.h"

namespace e2e_test {
namespace {

using testing_support::kCurrentVersion;

using testing_support::AdminClient;
using testing_support::listDirectory;
using testing_support::listTree;
using testing_support::readAdminDatabase;
using testing_support::readFile;
using testing_support::writeAdminDatabase;
using testing_support::writeFile;

// The leading "] " is the end of the "storelift[...]" prefix, so the message only matches when it
// directly follows that prefix.
const char kCorrupted[] = "] 3: Admin database corrupted. Resetting data directory.";

// The generator's sequence is fixed by the C++ standard, so a given size and seed yield the same
// bytes on every run and a failure can be repeated.
std::string garbage(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// A real database with enough clients to fill many pages, then everything
// after its first page (the header and the schema) overwritten.
void writeDatabaseWithDamagedPages(const std::string& path) {
  std::vector<AdminClient> clients;
  for (int i = 0; i < 2000; ++i) {
    clients.push_back({"org.example.client" + std::to_string(i), {{"org.example.notes", 1}}});
  }
  // The path already holds the fixture's database when the test calls this; it is removed so that
  // the new one starts from no file.
  std::remove(path.c_str());
  writeAdminDatabase(path, {.clients = clients});
  std::string bytes = readFile(path);
  // Ensures that well over one page follows the first, and that the unsigned subtraction below
  // cannot wrap. A fatal failure here leaves only this helper; the calling test goes on.
  ASSERT_GT(bytes.size(), 16384u);
  const std::string damage = garbage(bytes.size() - 4096, 7);
  // Exactly as many bytes are replaced as are put in, so the file keeps its length: of 20480
  // bytes, the first 4096 stay and the other 16384 become noise. The damage is then in the content
  // of the pages, not in a file cut short.
  bytes.replace(4096, damage.size(), damage);
  writeFile(path, bytes);
}

// One way to spoil a database file. GoogleTest finds PrintTo through the argument's type and shows
// the label in its messages instead of the raw bytes of the struct.
struct Damage {
  friend void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.label; }
  // Also serves as the suffix of the test's name, so it must be unique in the suite and made of
  // letters, digits or underscores.
  const char* label;
  // A plain function pointer, which lambdas without captures convert to; a lambda that captures
  // something would not fit here.
  void (*write)(const std::string& path);
};

class DamagedAdminDatabase : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedAdminDatabase, IsWipedWithEverythingElseAndTheStoreRebuilt) {
  Sandbox sandbox;
  const std::string store = sandbox.dataDirectory();
  writeStore(store, std::nullopt);
  // The damage is done after writeStore, which lays down the sound database that it replaces.
  GetParam().write(store + "/admin.syncdb");

  const auto result = sandbox.run({});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  const auto lines = linesContaining(result.err, kCorrupted);
  // Fatal, because lines[0] is read next.
  ASSERT_EQ(lines.size(), 1u) << result.err;
  EXPECT_TRUE(lines[0].starts_with("storelift[")) << lines[0];
  // The whole listing is compared, in order, so an entry that survived the wipe fails the test as
  // surely as one that was not rebuilt. data.version is appended because it is expected last in
  // the listing.
  std::vector<std::string> entries = kRebuiltEntries;
  entries.push_back("data.version");
  EXPECT_EQ(listDirectory(store), entries);
  EXPECT_EQ(readFile(store + "/data.version"), kCurrentVersion);
}

// The three cases fail at different depths. The garbage has no valid SQLite header, and the last
// case has one but broken pages behind it. SQLite itself accepts a file of zero length as an empty
// database, so that case shows that the launcher counts it as damage all the same.
INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedAdminDatabase,
    ::testing::Values(Damage{"GarbageBytes",
                             [](const std::string& p) { writeFile(p, garbage(8192, 1)); }},
                      Damage{"ZeroLength", [](const std::string& p) { writeFile(p, ""); }},
                      Damage{"ValidHeaderOverDamagedPages", &writeDatabaseWithDamagedPages}),
    [](const auto& info) { return std::string(info.param.label); });

// Searches for the bare message rather than kCorrupted, so that a corruption line with any other
// prefix or level would be noticed too.
TEST(AdminDatabaseReset, ASoundDatabaseWritesNoCorruptionLine) {
  Sandbox sandbox;
  writeStore(sandbox.dataDirectory(), std::nullopt);
  const auto result = sandbox.run({});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(linesContaining(result.err, "Admin database corrupted").empty()) << result.err;
  EXPECT_EQ(readAdminDatabase(sandbox.dataDirectory() + "/admin.syncdb").clients.size(),
            fixtureClients().size());
}

// The admin database and the truth segments are opened without following a
// link inside the store; a store reached through a link of the user's own is
// still reset, its database kept and its segments made.
TEST(AdminDatabaseReset, AStoreReachedThroughALinkKeepsItsSoundDatabase) {
  Sandbox sandbox;
  const std::string real = sandbox.path("real-store");
  writeStore(real, std::nullopt);
  // The link takes the place of the default data directory, so nothing may exist at that path yet;
  // the call throws if something does. The run gets no argument and reaches the store only through
  // the link, while the checks below read the real path.
  std::filesystem::create_directory_symlink(real, sandbox.dataDirectory());
  const auto result = sandbox.run({});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(readFile(real + "/data.version"), kCurrentVersion);
  const auto clients = readAdminDatabase(real + "/admin.syncdb").clients;
  // Fatal and ahead of the loop, which would pass without checking anything if the list of clients
  // were empty.
  ASSERT_EQ(clients.size(), fixtureClients().size());
  for (const auto& client : clients) {
    for (const auto& state : client.syncStates) EXPECT_EQ(state.syncMode, 3) << client.clientId;
  }
  for (const std::string& dataClass : fixtureDataClasses()) {
    EXPECT_EQ(queryColumn(real + "/TFSM/" + dataClass + "/truth.syncdb", "PRAGMA integrity_check"),
              std::vector<std::string>{"ok"})
        << dataClass;
  }
}

// A missing database is not a damaged one: the run succeeds and writes no corruption line. The two
// exact listings then show what is left, so a schema archive or a client file that should have
// gone would appear as an extra entry.
TEST(AdminDatabaseReset, AStoreWithoutADatabaseLosesItsSchemaArchiveAndKeepsThinnedClientData) {
  Sandbox sandbox;
  const std::string store = sandbox.dataDirectory();
  writeStore(store, std::nullopt);
  std::remove((store + "/admin.syncdb").c_str());
  const auto result = sandbox.run({});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(linesContaining(result.err, "Admin database corrupted").empty());
  EXPECT_EQ(listDirectory(store),
            (std::vector<std::string>{"ClientsWithChanges", "Contents", "clientdata", "corvane.log",
                                      "data.version"}));
  EXPECT_EQ(listTree(store + "/clientdata"),
            (std::vector<std::string>{"com.vantrel.alias", "com.vantrel.mail",
                                      "com.vantrel.mail/0123456789abcdef0123456789abcdef01234567",
                                      "com.vantrel.mail/clientname.txt"}));
}

// The corruption test looks at the store being reset, not at the default
// one, when -DataDirectory names another.
TEST(AdminDatabaseReset, TestsTheDatabaseOfTheDirectoryBeingReset) {
  // Only one of the two stores is damaged in each half, and the run always names the other
  // directory than the default. A check of the wrong store would therefore give the opposite
  // result in both halves.
  Sandbox sandbox;
  const std::string defaultStore = sandbox.dataDirectory();
  const std::string other = sandbox.path("other");
  writeStore(defaultStore, std::nullopt);
  writeStore(other, std::nullopt);
  writeFile(other + "/admin.syncdb", garbage(4096, 3));
  // The log is left out of the comparison, so a line written to it does not count as a change to
  // the store.
  const auto defaultBefore = without(snapshot(defaultStore), {"corvane.log"});

  const auto damaged = sandbox.run({"-DataDirectory", other});
  EXPECT_EQ(damaged.exitStatus, 0) << damaged.err;
  EXPECT_EQ(linesContaining(damaged.err, kCorrupted).size(), 1u) << damaged.err;
  EXPECT_EQ(listDirectory(other),
            (std::vector<std::string>{"ClientsWithChanges", "Contents", "clientdata", "corvane.log",
                                      "data.version"}));
  // The default store has no version file either, so a run that touched it would have reset it and
  // changed this snapshot.
  EXPECT_EQ(without(snapshot(defaultStore), {"corvane.log"}), defaultBefore);

  // And the other way round: a damaged default store does not make a sound
  // named one lose its database.
  writeStore(other + "2", std::nullopt);
  // A new path is used for the sound store because the first half has already reset `other`. The
  // default store, untouched until now, becomes the damaged one.
  writeFile(defaultStore + "/admin.syncdb", garbage(4096, 4));
  const auto sound = sandbox.run({"-DataDirectory", other + "2"});
  EXPECT_EQ(sound.exitStatus, 0) << sound.err;
  EXPECT_TRUE(linesContaining(sound.err, kCorrupted).empty()) << sound.err;
  const auto clients = readAdminDatabase(other + "2/admin.syncdb").clients;
  ASSERT_EQ(clients.size(), fixtureClients().size());
  for (const auto& client : clients) {
    for (const auto& state : client.syncStates) EXPECT_EQ(state.syncMode, 3) << client.clientId;
  }
}

}  // namespace
}  // namespace e2e_test
