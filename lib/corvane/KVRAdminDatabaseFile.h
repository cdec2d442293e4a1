#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/WbDirectoryHandle.h"
#include "corvane/KVRSqlite.h"

// Finding and opening the admin database of a data directory. The directory
// may be reached through a link (the store is where it leads), but a link at
// the database's own name is never followed: it could lead SQLite to a
// database outside the store, which a pass would then change.
namespace kvr {

// The admin database's name inside a data directory.
inline constexpr const char* kAdminDatabaseFileName = "admin.syncdb";

// The name SQLite opens the admin database by, and the path that texts
// about it give. In an open data directory the two differ: SQLite goes
// through the directory's descriptor, which a rename of the directory or a
// link put at its path cannot lead to another store, while messages still
// name the store's own path.
struct AdminDatabaseName {
  std::string open;
  std::string shown;
  // Keeps the descriptor that `open` names while the name is in use.
  std::optional<WbDirectoryHandle> directory;
  // Why the directory was not open, so `open` names nothing; 0 otherwise.
  int unopenedError = 0;

  [[nodiscard]] static AdminDatabaseName atPath(std::string path);
  // directory/admin.syncdb at its path.
  [[nodiscard]] static AdminDatabaseName inDirectoryAtPath(const WbString& directory);
  [[nodiscard]] static AdminDatabaseName inOpenDirectory(const WbDirectoryHandle& directory);
};

struct AdminDatabaseFile {
  enum class Kind {
    Absent,        // nothing there (ENOENT, ENOTDIR)
    File,          // a regular file
    SymbolicLink,  // a link, dangling or not
    Other,         // a directory, a FIFO, a device...
    Unknown,       // could not be looked at; error tells why
  };
  Kind kind = Kind::Unknown;
  // The directory resolved, the database's own name kept; empty when the
  // directory could not be.
  std::string resolvedPath;
  int error = 0;
};

// What is at path, without following a link at its last component. A name
// in an open directory (see FaultWatchingVfs::nameInOpenDirectory) is kept
// as it is: resolving it would turn the descriptor back into a path.
[[nodiscard]] AdminDatabaseFile lookUpAdminDatabase(std::string_view path);
// The same by name.open. Unknown, never Absent, in a directory that could
// not be opened: nothing there may then be taken for an absent database.
[[nodiscard]] AdminDatabaseFile lookUpAdminDatabase(const AdminDatabaseName& name);

// Opens the file that the lookup found at its resolved path, with
// SQLITE_OPEN_NOFOLLOW whatever the flags say, so a link put there since the
// lookup is refused too. On failure: nothing, SQLite's result code
// (SQLITE_CANTOPEN_SYMLINK for a link) and its text.
[[nodiscard]] sql::Database tryOpenAdminDatabase(const AdminDatabaseFile& file, int flags,
                                                 int* resultCode, std::string* message);

// The framework's tables that are there but are no ordinary table (a view,
// a virtual table), each with what it is instead: "clients (a view)".
// Empty when all are ordinary tables. Reading the schema rolls back a hot
// journal, as any first read does; raises when it cannot be read.
[[nodiscard]] std::string tablesThatAreNotOrdinary(sqlite3* db);

// For the framework's own readers and writers, opened by name.open with
// name.shown in every text: nothing when nothing is there and the flags do
// not ask to create it; otherwise an open database, or a KVRDatabaseException
// when the path cannot be looked at, is a link, cannot be opened, or holds one
// of the framework's tables as something other than an ordinary table (which
// would run SQL of its own or read from elsewhere). A failure to look is never
// taken for absence.
[[nodiscard]] sql::Database openAdminDatabase(const AdminDatabaseName& name, int flags);

// The reason given when a link is found at the database's name.
[[nodiscard]] std::string symbolicLinkReason(std::string_view path);

}  // namespace kvr
