#include "corvane/KVRPaths.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "base/WbProcessInfo.h"
#include "corvane/KVRSqlite.h"

namespace {

enum class Verdict { Sound, Damaged, Unknown };

// A database that another process holds locked past the busy timeout is
// not known to be damaged; calling it damaged would have it wiped.
Verdict verdictForFailure(int resultCode) {
  const int primary = resultCode & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? Verdict::Unknown : Verdict::Damaged;
}

// Runs a query whose rows must be exactly the expected single text (or,
// with nullptr, whose one row may hold anything); no row means Damaged.
Verdict expectSingleRow(sqlite3* db, const char* sql, const char* expected) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
  kvr::sql::StatementHandle statement(raw);
  if (rc != SQLITE_OK) return verdictForFailure(rc);
  rc = sqlite3_step(statement.get());
  if (rc == SQLITE_DONE) return Verdict::Damaged;
  if (rc != SQLITE_ROW) return verdictForFailure(rc);
  if (expected) {
    const auto* text = sqlite3_column_text(statement.get(), 0);
    if (!text || std::string_view(reinterpret_cast<const char*>(text)) != expected) {
      return Verdict::Damaged;
    }
  }
  rc = sqlite3_step(statement.get());
  if (rc == SQLITE_ROW) return Verdict::Damaged;
  return rc == SQLITE_DONE ? Verdict::Sound : verdictForFailure(rc);
}

}  // namespace

WbString _KVRDefaultDataDirectoryPath() {
  std::string dataHome;
  // Relative values are ignored, as the base directory rules require.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    dataHome = xdg;
  } else {
    dataHome = wb::homeDirectory() + "/.local/share";
  }
  return WbString(std::string_view(dataHome)).stringByAppendingPathComponent("Corvane");
}

WbString _KVRDataDirectoryPathForClient(const WbString& dataDirectory,
                                        const WbString* clientIdentifier) {
  WbString clients = dataDirectory.stringByAppendingPathComponent("clientdata");
  if (!clientIdentifier) return clients;
  return clients.stringByAppendingPathComponent(*clientIdentifier);
}

bool _KVRIsDatabaseAtPathCorrupted(const WbString& path) {
  const std::string file = path.fileSystemRepresentation();
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return false;
  // Read-write and without CREATE: a hot journal is rolled back the way any
  // ordinary open would (a read-only open refuses it), and a file that
  // vanished in between is not brought back.
  int rc = SQLITE_OK;
  kvr::sql::Database db = kvr::sql::tryOpen(file, SQLITE_OPEN_READWRITE, &rc);
  if (!db) return ::stat(file.c_str(), &info) == 0;
  // quick_check would miss an index that no longer matches its table.
  Verdict verdict = expectSingleRow(db.get(), "PRAGMA integrity_check", "ok");
  if (verdict == Verdict::Sound) {
    verdict = expectSingleRow(
        db.get(), "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'clients'", nullptr);
  }
  return verdict == Verdict::Damaged;
}
