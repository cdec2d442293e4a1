#include "corvane/KVRPaths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/WbException.h"
#include "corvane/KVRSqlite.h"

namespace {

std::string homeDirectory() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir) return entry->pw_dir;
  return {};
}

bool tableExists(sqlite3* db, const char* name) {
  kvr::sql::Statement query(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1");
  query.bind(1, std::string_view(name));
  return query.step();
}

bool passesIntegrityCheck(sqlite3* db) {
  // quick_check would miss an index that no longer matches its table.
  kvr::sql::Statement check(db, "PRAGMA integrity_check");
  if (!check.step()) return false;
  if (check.columnText(0) != "ok") return false;
  return !check.step();
}

}  // namespace

WbString _KVRDefaultDataDirectoryPath() {
  std::string dataHome;
  // Relative values are ignored, as the base directory rules require.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    dataHome = xdg;
  } else {
    dataHome = homeDirectory() + "/.local/share";
  }
  return WbString(std::string_view(dataHome)).stringByAppendingPathComponent("Corvane");
}

WbString _KVRDataDirectoryPathForClient(const WbString& dataDirectory,
                                        const WbString* clientIdentifier) {
  const WbString clients = dataDirectory.stringByAppendingPathComponent("clientdata");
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
  try {
    return !passesIntegrityCheck(db.get()) || !tableExists(db.get(), "clients");
  } catch (const WbException&) {
    // Not a database, or damaged beyond what the check can read.
    return true;
  }
}
