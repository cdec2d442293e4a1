#include "corvane/KVRDatabaseCheck.h"

#include <cstring>
#include <string>
#include <string_view>

#include "base/WbException.h"
#include "corvane/KVRAdminDatabaseFile.h"
#include "corvane/KVRSqlite.h"

namespace {

using Condition = KVRDatabaseVerdict::Condition;

// Which failures are SQLite's finding about the content. Everything else
// (I/O errors, locks, permissions, memory, a read-only file over a hot
// journal) is about the moment or the machine and proves nothing.
bool reportsDamage(int resultCode) {
  const int primary = resultCode & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// SQLite's findings span lines and may run to a hundred errors; a reason
// ends up in one log line.
std::string oneLine(std::string_view text) {
  constexpr std::size_t kMost = 200;
  std::string line;
  for (const char c : text.substr(0, kMost)) {
    if (c == '\n') {
      line += "; ";
    } else {
      line += c;
    }
  }
  if (text.size() > kMost) line += "...";
  return line;
}

class Judge {
 public:
  explicit Judge(std::string_view path) : path_(path) {}

  KVRDatabaseVerdict sound() const { return {Condition::Sound, WbString()}; }
  KVRDatabaseVerdict damaged(std::string_view finding) const {
    return {Condition::Damaged, WbString("admin database " + path_ + " " + std::string(finding))};
  }
  KVRDatabaseVerdict unknown(std::string_view failure) const {
    return {Condition::Unknown,
            WbString("can't read admin database " + path_ + ": " + std::string(failure))};
  }
  KVRDatabaseVerdict link() const {
    return {Condition::Unknown, WbString(kvr::symbolicLinkReason(path_))};
  }
  KVRDatabaseVerdict failed(sqlite3* db, int resultCode) const {
    const std::string message = kvr::sql::failureOf(db);
    return reportsDamage(resultCode) ? damaged("is damaged: " + message) : unknown(message);
  }

  // A query whose rows must be exactly one: the expected text, or with
  // nullptr anything. Rows other than that are damage.
  KVRDatabaseVerdict expectSingleRow(sqlite3* db, const char* sql, const char* expected,
                                     std::string_view otherwise) const {
    sqlite3_stmt* raw = nullptr;
    int rc = kvr::sql::sqlite().prepare_v2(db, sql, -1, &raw, nullptr);
    const kvr::sql::StatementHandle statement(raw);
    if (rc != SQLITE_OK) return failed(db, rc);
    rc = kvr::sql::sqlite().step(statement.get());
    if (rc == SQLITE_DONE) return damaged(otherwise);
    if (rc != SQLITE_ROW) return failed(db, rc);
    if (expected) {
      const auto* text = kvr::sql::sqlite().column_text(statement.get(), 0);
      const std::string_view found = text ? reinterpret_cast<const char*>(text) : "";
      if (found != expected) return damaged(std::string(otherwise) + ": " + oneLine(found));
    }
    rc = kvr::sql::sqlite().step(statement.get());
    if (rc == SQLITE_ROW) return damaged(otherwise);
    return rc == SQLITE_DONE ? sound() : failed(db, rc);
  }

 private:
  std::string path_;
};

// openFlags: SQLITE_OPEN_READWRITE or SQLITE_OPEN_READONLY.
KVRDatabaseVerdict checkAdminDatabase(const kvr::AdminDatabaseName& name, int openFlags) {
  const Judge judge(name.shown);
  const kvr::AdminDatabaseFile found = kvr::lookUpAdminDatabase(name);
  switch (found.kind) {
    case kvr::AdminDatabaseFile::Kind::Absent:
      return {Condition::Absent, WbString()};
    case kvr::AdminDatabaseFile::Kind::Unknown:
      return judge.unknown(std::strerror(found.error));
    case kvr::AdminDatabaseFile::Kind::SymbolicLink:
      return judge.link();
    case kvr::AdminDatabaseFile::Kind::Other:
      return judge.damaged("is not a regular file");
    case kvr::AdminDatabaseFile::Kind::File:
      break;
  }
  // Never with CREATE: a file that vanished in between is not brought back.
  // Read-write, a hot journal is rolled back the way any ordinary open would;
  // read-only, the same happens in memory only (see sql::tryOpen).
  int rc = SQLITE_OK;
  std::string message;
  const kvr::sql::Database db = kvr::tryOpenAdminDatabase(found, openFlags, &rc, &message);
  if (!db) {
    if (rc == SQLITE_CANTOPEN_SYMLINK) return judge.link();
    if (kvr::lookUpAdminDatabase(name).kind == kvr::AdminDatabaseFile::Kind::Absent) {
      return {Condition::Absent, WbString()};
    }
    return judge.unknown(message);
  }
  // quick_check would miss an index that no longer matches its table.
  KVRDatabaseVerdict verdict =
      judge.expectSingleRow(db.get(), "PRAGMA integrity_check", "ok", "fails the integrity check");
  if (verdict.condition == Condition::Sound) {
    verdict = judge.expectSingleRow(
        db.get(), "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'clients'", nullptr,
        "has no clients table");
  }
  // A view or a virtual table in the place of one of the framework's tables
  // is none of its databases: the passes would run the SQL it holds, or read
  // and write elsewhere.
  if (verdict.condition == Condition::Sound) {
    try {
      if (const std::string other = kvr::tablesThatAreNotOrdinary(db.get()); !other.empty()) {
        verdict = judge.damaged("holds " + other + " in place of an ordinary table");
      }
    } catch (const WbException&) {
      verdict = judge.failed(db.get(), kvr::sql::sqlite().extended_errcode(db.get()));
    }
  }
  // A refused file, or a disk that failed it: whatever SQLite concluded, it
  // did not see the database as it is.
  if (!db.files().refusal().empty()) return judge.unknown(db.files().refusal());
  if (!db.files().firstFault().empty()) return judge.unknown(db.files().firstFault());
  return verdict;
}

}  // namespace

KVRDatabaseVerdict _KVRCheckAdminDatabaseAtPath(const WbString& path) {
  return checkAdminDatabase(kvr::AdminDatabaseName::atPath(path.fileSystemRepresentation()),
                            SQLITE_OPEN_READWRITE);
}

KVRDatabaseVerdict _KVRCheckAdminDatabaseInDirectory(const WbDirectoryHandle& dataDirectory) {
  return checkAdminDatabase(kvr::AdminDatabaseName::inOpenDirectory(dataDirectory),
                            SQLITE_OPEN_READWRITE);
}

KVRDatabaseVerdict _KVRCheckAdminDatabaseAtPathReadOnly(const WbString& path) {
  return checkAdminDatabase(kvr::AdminDatabaseName::atPath(path.fileSystemRepresentation()),
                            SQLITE_OPEN_READONLY);
}

bool _KVRDatabaseAtPathHasHotJournal(const WbString& path) {
  const kvr::AdminDatabaseFile found = kvr::lookUpAdminDatabase(path.fileSystemRepresentation());
  if (found.kind != kvr::AdminDatabaseFile::Kind::File) return false;
  const kvr::sql::Database db =
      kvr::tryOpenAdminDatabase(found, SQLITE_OPEN_READONLY, nullptr, nullptr);
  if (!db) return false;
  // The first read is where SQLite rolls a hot journal back.
  sqlite3_stmt* raw = nullptr;
  if (kvr::sql::sqlite().prepare_v2(db.get(), "SELECT 1 FROM sqlite_schema", -1, &raw, nullptr) !=
      SQLITE_OK) {
    kvr::sql::sqlite().finalize(raw);
    return false;
  }
  const kvr::sql::StatementHandle statement(raw);
  const int rc = kvr::sql::sqlite().step(statement.get());
  return (rc == SQLITE_ROW || rc == SQLITE_DONE) && db.files().journalChanged();
}
