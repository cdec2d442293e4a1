/*
 * Builds SQLite admin databases for tests and reads them back as plain values. TestDatabase wraps
 * one connection and throws when an open, a prepare or a step fails. writeAdminDatabase fills a
 * file from an AdminDatabase, and readAdminDatabase rebuilds that structure, so a test can compare
 * the two. writeAdminDatabaseWithHotJournal starts from such a file and copies it with its journal
 * in mid-transaction; nameSuperJournal appends to that journal, so it has to come afterwards.
 */
#include "support/CorvaneFixtures.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace {
sqlite3* openDatabase(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and has to be closed.
    // The message is copied first, as closing frees it; a null handle means that SQLite had no
    // memory for one.
    const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + path + ": " + message);
  }
  return db;
}
}  // namespace

// Without create, a missing file is an error rather than a new, empty database.
TestDatabase::TestDatabase(const std::string& path, bool create)
    : db_(openDatabase(path, SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0))) {}

TestDatabase::TestDatabase(const std::string& path, ReadOnly)
    : db_(openDatabase(path, SQLITE_OPEN_READONLY)) {}

// sqlite3_close_v2 accepts a connection that still has statements: it is freed with the last of
// them, so a Statement may be finalized after its TestDatabase is gone.
TestDatabase::~TestDatabase() { sqlite3_close_v2(db_); }

void TestDatabase::exec(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error(sql + ": " + message);
  }
}

std::vector<std::vector<std::string>> TestDatabase::rows(const std::string& sql) {
  const Statement statement = prepare(sql);
  std::vector<std::vector<std::string>> result;
  int rc = SQLITE_OK;
  while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int column = 0; column < sqlite3_column_count(statement.get()); ++column) {
      // The text is copied before the next step invalidates it. The byte count is asked for after
      // the text, so it measures the UTF-8 form, and zero bytes inside a value are kept.
      const auto* text = sqlite3_column_text(statement.get(), column);
      row.emplace_back(text ? std::string(reinterpret_cast<const char*>(text),
                                          sqlite3_column_bytes(statement.get(), column))
                            : "NULL");
    }
    result.push_back(std::move(row));
  }
  // An error ends the loop just as the last row does; without this check a partial result would
  // pass for a complete one.
  if (rc != SQLITE_DONE) throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
  return result;
}

std::string TestDatabase::scalar(const std::string& sql) {
  const auto result = rows(sql);
  if (result.empty() || result.front().empty()) throw std::runtime_error(sql + ": no row");
  return result.front().front();
}

const std::string& adminSchema() {
  // Read on the first call and kept for the rest of the process. If the read throws, the static
  // stays uninitialized and the next call tries again.
  static const std::string schema = [] {
    std::ifstream file(STORELIFT_ADMIN_SCHEMA, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // A file that can't be opened shows in the stream's state, one that opens but yields nothing
    // only in the empty text.
    if (!file || text.str().empty()) {
      throw std::runtime_error("cannot read the admin schema " STORELIFT_ADMIN_SCHEMA);
    }
    return text.str();
  }();
  return schema;
}

TestDatabase::Statement TestDatabase::prepare(const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  // Only the first statement in sql is compiled, and the rest is ignored without an error; exec
  // takes several.
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
  }
  return Statement(raw);
}

// The statement must return no rows, since SQLITE_ROW counts as a failure here. The reset keeps
// the old bindings, so a parameter that isn't bound again carries its value into the next run.
void TestDatabase::run(const Statement& statement) {
  if (sqlite3_step(statement.get()) != SQLITE_DONE) {
    throw std::runtime_error(std::string(sqlite3_sql(statement.get())) + ": " +
                             sqlite3_errmsg(db_));
  }
  sqlite3_reset(statement.get());
}

// Prints, for example, a #7 "Ann" [x=1, y=2]. A missing name is NULL without quotes, which sets it
// apart from a name spelled "NULL".
void PrintTo(const AdminClient& client, std::ostream* out) {
  *out << client.clientId << " #" << client.idNumber << " "
       << (client.displayName ? '"' + *client.displayName + '"' : std::string("NULL")) << " [";
  for (std::size_t i = 0; i < client.syncStates.size(); ++i) {
    *out << (i ? ", " : "") << client.syncStates[i].dataClass << "="
         << client.syncStates[i].syncMode;
  }
  *out << "]";
}

void PrintTo(const AdminDatabase& contents, std::ostream* out) {
  for (const AdminClient& client : contents.clients) {
    *out << "\n  client ";
    PrintTo(client, out);
  }
  *out << "\n  sync generation "
       << (contents.syncGeneration ? std::to_string(*contents.syncGeneration) : "none");
  for (const Conflict& conflict : contents.conflicts) {
    *out << "\n  conflict of " << conflict.clientId << (conflict.resolved ? ", resolved" : "");
  }
}

namespace {
void bindText(const TestDatabase::Statement& statement, int index, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so the string may change or go away
  // before the statement runs.
  sqlite3_bind_text(statement.get(), index, text.c_str(), static_cast<int>(text.size()),
                    SQLITE_TRANSIENT);
}
}  // namespace

void writeAdminDatabase(const std::string& path, const AdminDatabase& contents) {
  TestDatabase db(path);
  // The tables have to exist before the inserts can be prepared. An exception after BEGIN closes
  // the connection without a commit, so none of the rows stay.
  db.exec(adminSchema());
  db.exec("BEGIN");
  const auto client =
      db.prepare("INSERT INTO clients (client_id, id_number, display_name) VALUES (?, ?, ?)");
  const auto state =
      db.prepare("INSERT INTO sync_states (client_id, data_class, sync_mode) VALUES (?, ?, ?)");
  // Run for each sync state, so a class that two clients share comes up twice; OR IGNORE skips the
  // repeat where the schema keeps names unique.
  const auto dataClass = db.prepare("INSERT OR IGNORE INTO data_classes (name) VALUES (?)");
  for (const AdminClient& c : contents.clients) {
    bindText(client, 1, c.clientId);
    sqlite3_bind_int64(client.get(), 2, c.idNumber);
    if (c.displayName) {
      bindText(client, 3, *c.displayName);
    } else {
      sqlite3_bind_null(client.get(), 3);
    }
    db.run(client);
    for (const SyncState& s : c.syncStates) {
      bindText(state, 1, c.clientId);
      bindText(state, 2, s.dataClass);
      sqlite3_bind_int(state.get(), 3, s.syncMode);
      db.run(state);
      bindText(dataClass, 1, s.dataClass);
      db.run(dataClass);
    }
  }
  if (contents.syncGeneration) {
    const auto generation =
        db.prepare("INSERT INTO properties (key, value) VALUES ('sync_generation', ?)");
    sqlite3_bind_int64(generation.get(), 1, *contents.syncGeneration);
    db.run(generation);
  }
  const auto conflict = db.prepare("INSERT INTO conflicts (client_id, resolved) VALUES (?, ?)");
  for (const Conflict& c : contents.conflicts) {
    bindText(conflict, 1, c.clientId);
    sqlite3_bind_int(conflict.get(), 2, c.resolved ? 1 : 0);
    db.run(conflict);
  }
  db.exec("COMMIT");
}

namespace {
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("can't read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void putFileBytes(const std::string& path, const std::string& bytes, std::ios::openmode mode) {
  std::ofstream out(path, std::ios::binary | mode);
  out << bytes;
  // Buffered bytes may fail only when they are written out, so the flush comes before the check.
  if (!out.flush()) throw std::runtime_error("can't write " + path);
}
}  // namespace

void writeAdminDatabaseWithHotJournal(const std::string& path, const AdminDatabase& contents) {
  // A writer on a copy, caught mid-transaction with a cache too small to
  // hold its changes, so they spill into the file; its files are copied then.
  const std::string live = path + ".writer";
  writeAdminDatabase(live, contents);
  {
    TestDatabase writer(live, false);
    // hex turns 200 random bytes into a 400-character name, so with enough clients the changed
    // pages outgrow a cache of one page.
    writer.exec(
        "PRAGMA cache_size = 1; BEGIN;"
        "UPDATE clients SET display_name = hex(randomblob(200));"
        "DELETE FROM sync_states;");
    // Both copies must precede the ROLLBACK, which restores the pages and retires the journal.
    // They belong together: the originals of overwritten pages are only in the journal.
    putFileBytes(path, fileBytes(live), std::ios::trunc);
    putFileBytes(path + "-journal", fileBytes(live + "-journal"), std::ios::trunc);
    writer.exec("ROLLBACK");
  }
  std::remove(live.c_str());
}

void nameSuperJournal(const std::string& databasePath, const std::string& superJournal) {
  const auto bigEndian = [](std::uint32_t value) {
    return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                       static_cast<char>(value >> 8), static_cast<char>(value)};
  };
  std::uint32_t checksum = 0;
  for (const char c : superJournal) checksum += static_cast<std::uint32_t>(c);
  // The page number of the lock-byte page (the byte at 1 GiB, 4096-byte
  // pages) marks the record; SQLite reads it back from the journal's end.
  constexpr std::uint32_t kLockBytePage = (0x40000000u / 4096) + 1;
  // For the name "ab" the record is 22 bytes: the page number (4), the name (2), its length 2 (4),
  // the checksum 97 + 98 = 195 (4) and the eight closing bytes. It is appended because it has to
  // be the journal's last.
  const std::string record = bigEndian(kLockBytePage) + superJournal +
                             bigEndian(static_cast<std::uint32_t>(superJournal.size())) +
                             bigEndian(checksum) + "\xd9\xd5\x05\xf9\x20\xa1\x63\xd7";
  putFileBytes(databasePath + "-journal", record, std::ios::app);
}

AdminDatabase readAdminDatabase(const std::string& path) {
  TestDatabase db(path, TestDatabase::ReadOnly{});
  AdminDatabase contents;
  // A NULL display name reads as "NULL" in rows(), so it is asked for apart.
  for (const auto& row : db.rows("SELECT client_id, id_number, display_name IS NULL, display_name"
                                 " FROM clients ORDER BY rowid")) {
    // The values follow AdminClient's member order; the empty braces are syncStates, filled below.
    contents.clients.push_back(
        {row[0], {}, std::stol(row[1]), row[2] == "1" ? std::nullopt : std::optional(row[3])});
  }
  // The pointers stay valid because clients is complete by now; adding one later could move the
  // elements. If an id occurs twice, emplace keeps the first client.
  std::map<std::string, AdminClient*> byId;
  for (AdminClient& c : contents.clients) byId.emplace(c.clientId, &c);
  for (const auto& row :
       db.rows("SELECT client_id, data_class, sync_mode FROM sync_states ORDER BY rowid")) {
    const auto owner = byId.find(row[0]);
    if (owner == byId.end()) {
      throw std::runtime_error(path + ": a sync state of no client " + row[0]);
    }
    owner->second->syncStates.push_back({row[1], std::stoi(row[2])});
  }
  // Without such a row syncGeneration stays empty, which differs from a stored 0.
  for (const auto& row : db.rows("SELECT value FROM properties WHERE key = 'sync_generation'")) {
    contents.syncGeneration = std::stoll(row[0]);
  }
  for (const auto& row : db.rows("SELECT client_id, resolved FROM conflicts ORDER BY rowid")) {
    // Anything but "0" counts as resolved, even NULL, which rows() gives as "NULL".
    contents.conflicts.push_back({row[0], row[1] != "0"});
  }
  return contents;
}

}  // namespace testing_support
