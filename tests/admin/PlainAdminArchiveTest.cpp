/*
 * Checks PlainAdminArchive::read, which accepts archives of one plain shape, against the general
 * keyed unarchiver. For plain archives the read must succeed, and the rows a real import stores
 * must equal the rows derived from the unarchiver's objects. Both sides are brought to one list of
 * tagged rows: "c" for a client, followed by its "s" rows for states, and a single "g" at the end
 * for the generation. For every other archive the read must answer false, which leaves it to the
 * unarchiver.
 */
#include "admin/PlainAdminArchive.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "admin/OldAdminArchiveImport.h"
#include "base/WbFileManager.h"
#include "base/WbKeyedUnarchiver.h"
#include "corvane/KVRClient.h"
#include "support/CorvaneFixtures.h"
#include "support/TempDir.h"
#include "upgrade/RealRunEffects.h"

using namespace testing_support;

namespace admin_test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// The rows an import must write for an archive, as the keyed unarchiver
// reads it: clients in file order, an empty name as NULL, the generation
// (0 when missing).
Rows rowsTheUnarchiverReads(const std::string& archive) {
  // The archive classes have to be registered before decoding, since the unarchiver turns "$class"
  // names into objects such as KVRClient.
  KVRRegisterArchiveClasses();
  const auto reader = WbKeyedUnarchiver::initForReadingWithData(WbData(archive));
  // The ASSERT macros cannot be used in a function that returns a value, so the failure is noted
  // here and the function then returns early.
  EXPECT_TRUE(reader) << archive;
  if (!reader) return {};
  Rows rows;
  // When the key is missing or is no dictionary the cast gives null, and the result has no client
  // rows.
  if (const auto clients =
          std::dynamic_pointer_cast<const WbDictionary>(reader->decodeObjectForKey("clients"))) {
    for (const auto& [key, value] : clients->entries()) {
      const auto client = std::dynamic_pointer_cast<const KVRClient>(value);
      EXPECT_TRUE(client);
      if (!client) continue;
      const std::string id = client->clientId().fileSystemRepresentation();
      const std::string name = client->displayName().fileSystemRepresentation();
      // "NULL" is how TestDatabase shows a SQL NULL, so an empty name matches the column that the
      // import leaves null.
      rows.push_back({"c", id, name.empty() ? "NULL" : name});
      for (const auto& state : client->syncStates()) {
        rows.push_back({"s", id, state->dataClass().fileSystemRepresentation(),
                        std::to_string(state->syncMode())});
      }
    }
  }
  const auto generation =
      std::dynamic_pointer_cast<const WbNumber>(reader->decodeObjectForKey("syncgeneration"));
  // The exact value is dereferenced unchecked, so archives given to this function must hold a
  // whole number here, or no generation at all.
  rows.push_back({"g", generation ? std::to_string(*generation->exactSignedValue()) : "0"});
  return rows;
}

// The other side of the comparison: writes the archive to a new store, runs the real import and
// reads the tables back in the row format of rowsTheUnarchiverReads.
Rows rowsImported(const std::string& archive) {
  TempDir store;
  {
    // The inner block closes the stream, so the whole archive is on disk before the import opens
    // it.
    std::ofstream out(store / "palimo.adminarchive", std::ios::binary);
    out << archive;
  }
  RealRunEffects effects(WbFileManager::defaultManager());
  importOldAdminArchive(Store(WbString(store.path())), effects);
  TestDatabase db(store / "admin.syncdb", false);
  Rows rows;
  for (auto row : db.rows("SELECT client_id, display_name FROM clients ORDER BY rowid")) {
    row.insert(row.begin(), "c");
    rows.push_back(row);
    // States are fetched client by client so that they follow their client's row, as on the other
    // side. The identifier is pasted into the SQL, so archives used here must not have a single
    // quote in one.
    for (auto state : db.rows("SELECT client_id, data_class, sync_mode FROM sync_states"
                              " WHERE client_id = '" +
                              row[1] + "' ORDER BY rowid")) {
      state.insert(state.begin(), "s");
      rows.push_back(state);
    }
  }
  rows.push_back({"g", db.scalar("SELECT value FROM properties WHERE key = 'sync_generation'")});
  return rows;
}

constexpr const char* kState = R"({"$class": "KVRSyncState", "dataClass": "Notes", "syncMode": 2})";

// Gives one entry of the clients dictionary, using the identifier as the key too. The members are
// appended straight after clientId, so they must be empty or begin with a comma.
std::string client(const std::string& id, const std::string& members) {
  return "\"" + id + R"(": {"$class": "KVRClient", "clientId": ")" + id + "\"" + members + "}";
}

// Archives of the plain shape: read in one pass, to the rows the
// unarchiver reads from them.
const char* const kPlainArchives[] = {
    R"({})",
    R"({"syncgeneration": 0})",
    R"({"syncgeneration": 4294967295, "clients": {}})",
    R"({"clients": {"a": {"clientId": "a", "$class": "KVRClient"}}, "syncgeneration": 7})",
    R"({"clients": {"a": {"$class": "KVRClient", "clientId": "a", "displayName": "",
        "syncStates": []}, "b": {"syncStates": [{"syncMode": -2147483648, "dataClass": "Mail",
        "$class": "KVRSyncState"}, {"$class": "KVRSyncState", "dataClass": "Notes",
        "syncMode": 2147483647}], "clientId": "b", "displayName": "B", "$class": "KVRClient"}}})",
    // Escapes and text past ASCII, in identifiers, names and classes.
    R"({"clients": {"k\u00e9y": {"$class": "KVRClient", "clientId": "\u00e9\ud83d\ude00\"\\",
        "displayName": "Caf\u00e9 \t", "syncStates": [{"$class": "KVRSyncState",
        "dataClass": "N\u00f6tes", "syncMode": 0}]}}})",
    // The key is not the identifier.
    R"({"clients": {"x": {"$class": "KVRClient", "clientId": "y"}}})",
};

TEST(PlainAdminArchiveTest, PlainArchivesAreReadInOnePassToWhatTheUnarchiverReads) {
  for (const char* archive : kPlainArchives) {
    // Shows that the one-pass reader takes the archive; the comparison after it shows that the
    // stored rows are right.
    EXPECT_TRUE(PlainAdminArchive::read(archive)) << archive;
    EXPECT_EQ(rowsImported(archive), rowsTheUnarchiverReads(archive)) << archive;
  }
}

TEST(PlainAdminArchiveTest, ManyClientsKeepTheirOrderAndStates) {
  std::string archive = R"({"syncgeneration": 12, "clients": {)";
  for (int i = 0; i < 3000; ++i) {
    // 7919 shares no factor with 3000, so the 3000 identifiers are all different but out of order:
    // c0, c1919, c838 and so on. A reader that sorted them would fail the comparison.
    archive += (i ? ", " : "") + client("c" + std::to_string((i * 7919) % 3000),
                                        R"(, "syncStates": [)" + std::string(kState) + "]");
  }
  archive += "}}";
  ASSERT_TRUE(PlainAdminArchive::read(archive));
  EXPECT_EQ(rowsImported(archive), rowsTheUnarchiverReads(archive));
}

// Everything else is left to the unarchiver: archives it reads by rules of
// its own, and every archive it refuses, whose reasons it gives.
const char* const kOtherArchives[] = {
    "",
    "[]",
    R"("text")",
    R"({} {})",
    R"({"clients": {"a": {"$class": "KVRClient", "clientId": "a"},)"
    R"( "a": {"$class": "KVRClient", "clientId": "b"}}})",
    R"({"clients": {}, "clients": {}})",
    R"({"clients": {"a": {"$class": "KVRClient", "clientId": "a", "clientId": "b"}}})",
    R"({"clients": {}, "other": 1})",
    R"({"clients": {"a": {"$class": "KVRClient", "clientId": "a", "idNumber": 4}}})",
    R"({"clients": {"a": {"$class": "KVRClient", "clientId": "a", "syncStates": [)"
    R"({"$class": "KVRSyncState", "dataClass": "N", "syncMode": 2.0}]}}})",
    R"({"clients": {"a": {"$class": "KVRClient", "clientId": "a", "syncStates": [)"
    R"({"$class": "KVRSyncState", "dataClass": "N", "syncMode": 2147483648}]}}})",
    R"({"clients": {"a": {"$class": "KVRClient", "clientId": "a", "syncStates": [)"
    R"({"$class": "KVRSyncState", "dataClass": "N"}]}}})",
    R"({"clients": {"a": {"$class": "KVRClient", "clientId": "a", "syncStates": [[]]}}})",
    R"({"clients": {"a": {"$class": "KVRClient", "clientId": "a", "syncStates": {}}}})",
    R"({"syncgeneration": 4294967296})",
    R"({"syncgeneration": -1})",
    R"({"syncgeneration": 1.0})",
    R"({"syncgeneration": true})",
    R"({"syncgeneration": "1"})",
    R"({"clients": []})",
    R"({"clients": null})",
    R"({"clients": {"a": 1}})",
    R"({"clients": {"a": {"clientId": "a"}}})",
    R"({"clients": {"a": {"$class": "KVRSyncState", "clientId": "a"}}})",
    R"({"clients": {"a": {"$class": "KVRClient", "clientId": 5}}})",
    R"({"clients": {"a": {"$class": "KVRClient", "clientId": "a", "displayName": null}}})",
    R"({"clients": {"a": {"$class": "KVRClient", "clientId": "a\u0000b"}}})",
    R"({"clients": {"a": {"$class": "KVRClient", "clientId": "a"})",
};

TEST(PlainAdminArchiveTest, AnythingButThePlainShapeIsLeftToTheUnarchiver) {
  for (const char* archive : kOtherArchives) {
    EXPECT_FALSE(PlainAdminArchive::read(archive)) << archive;
  }
  // A NUL byte ends a C string; the one above must reach the reader whole.
  const std::string withNul("{\"clients\": {}}\0", 16);
  // The length 16 is the 15 characters of JSON and the NUL after them. The object itself is
  // complete, so the trailing byte is what must make the reader decline.
  EXPECT_FALSE(PlainAdminArchive::read(withNul));
}

}  // namespace
}  // namespace admin_test
