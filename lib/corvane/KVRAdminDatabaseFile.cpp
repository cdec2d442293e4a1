/*
 * Finds the admin database by name, checks what stands there and opens it with SQLite. An
 * AdminDatabaseName goes to lookUpAdminDatabase, whose AdminDatabaseFile carries the kind, the
 * resolved path and the error. tryOpenAdminDatabase opens that path and reports failure through
 * its out parameters. openAdminDatabase joins the two steps, turns failures into exceptions and
 * then checks the tables of the opened database. The file can change between lookup and open, so
 * the open result is examined for a link again.
 */
#include "corvane/KVRAdminDatabaseFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "corvane/KVRException.h"
#include "corvane/KVRFaultWatchingVfs.h"
#include "corvane/KVRResolvedPath.h"

namespace kvr {
namespace {

// ENOTDIR counts because nothing can lie below a path component that is not a directory. Any other
// error, such as EACCES, leaves open whether a database exists and must not pass for absence.
bool meansAbsent(int error) { return error == ENOENT || error == ENOTDIR; }

[[noreturn]] void raiseForLink(std::string_view path) {
  // The reason goes in as an argument, not as the format, so a percent sign in the path stays
  // plain text.
  KVRException::raise(sql::KVRDatabaseException, "%s", symbolicLinkReason(path).c_str());
}

}  // namespace

AdminDatabaseName AdminDatabaseName::atPath(std::string path) {
  AdminDatabaseName name;
  // Copied before the next line moves path away; the other order would leave open without the
  // path.
  name.open = path;
  name.shown = std::move(path);
  return name;
}

AdminDatabaseName AdminDatabaseName::inDirectoryAtPath(const WbString& directory) {
  return atPath(
      directory.stringByAppendingPathComponent(kAdminDatabaseFileName).fileSystemRepresentation());
}

AdminDatabaseName AdminDatabaseName::inOpenDirectory(const WbDirectoryHandle& directory) {
  AdminDatabaseName name;
  name.open = FaultWatchingVfs::nameInOpenDirectory(directory.descriptor(), kAdminDatabaseFileName);
  name.shown = directory.pathOf(kAdminDatabaseFileName).fileSystemRepresentation();
  name.directory = directory;
  // An unopened directory that reports error 0 gets EBADF, because 0 in unopenedError means that
  // the name can be used.
  if (!directory.isOpen())
    name.unopenedError = directory.openError() != 0 ? directory.openError() : EBADF;
  return name;
}

// For a directory that was not open no lookup is made and resolvedPath stays empty, so
// tryOpenAdminDatabase answers with the recorded error instead of opening anything.
AdminDatabaseFile lookUpAdminDatabase(const AdminDatabaseName& name) {
  if (name.unopenedError == 0) return lookUpAdminDatabase(name.open);
  AdminDatabaseFile file;
  file.kind = AdminDatabaseFile::Kind::Unknown;
  file.error = name.unopenedError;
  return file;
}

AdminDatabaseFile lookUpAdminDatabase(std::string_view path) {
  AdminDatabaseFile file;
  // Serves both steps that can fail. After a failed lstat resolvedPath is already set, so an
  // absent database can still be created there; after a failed resolution it is empty and no open
  // can succeed.
  const auto notThere = [&file](int error) {
    file.kind =
        meansAbsent(error) ? AdminDatabaseFile::Kind::Absent : AdminDatabaseFile::Kind::Unknown;
    file.error = error;
    return file;
  };
  int error = 0;
  std::optional<std::string> resolved = FaultWatchingVfs::isNameInOpenDirectory(path)
                                            ? std::optional<std::string>(path)
                                            : withResolvedDirectory(path, error);
  if (!resolved) return notThere(error);
  file.resolvedPath = std::move(*resolved);
  struct stat info {};
  // With stat a link would be described by its target, and the S_ISLNK test below could never
  // hold.
  if (::lstat(file.resolvedPath.c_str(), &info) != 0) return notThere(errno);
  if (S_ISLNK(info.st_mode)) {
    file.kind = AdminDatabaseFile::Kind::SymbolicLink;
  } else if (S_ISREG(info.st_mode)) {
    file.kind = AdminDatabaseFile::Kind::File;
  } else {
    file.kind = AdminDatabaseFile::Kind::Other;
  }
  return file;
}

sql::Database tryOpenAdminDatabase(const AdminDatabaseFile& file, int flags, int* resultCode,
                                   std::string* message) {
  // Without a resolved directory SQLite would take "" for a temporary
  // database and answer as if all were well.
  if (file.resolvedPath.empty()) {
    if (resultCode) *resultCode = SQLITE_CANTOPEN;
    // ENOENT stands in when the lookup recorded no error, since the text for error 0 would read
    // like success.
    if (message) *message = std::strerror(file.error != 0 ? file.error : ENOENT);
    return nullptr;
  }
  return sql::tryOpen(file.resolvedPath, flags | SQLITE_OPEN_NOFOLLOW, resultCode, message);
}

sql::Database openAdminDatabase(const AdminDatabaseName& name, int flags) {
  const AdminDatabaseFile file = lookUpAdminDatabase(name);
  const std::string& shown = name.shown;
  const std::string_view path = shown;
  switch (file.kind) {
    // Absence ends the call only when creation was not asked for. With SQLITE_OPEN_CREATE and a
    // missing directory, resolvedPath is empty, so the open below fails and raises.
    case AdminDatabaseFile::Kind::Absent:
      if ((flags & SQLITE_OPEN_CREATE) == 0) return nullptr;
      break;
    case AdminDatabaseFile::Kind::SymbolicLink:
      // This does not return, so control never runs on into the next case.
      raiseForLink(path);
    case AdminDatabaseFile::Kind::Unknown:
      KVRException::raise(sql::KVRDatabaseException, "can't look at admin database %s: %s",
                          shown.c_str(), std::strerror(file.error));
    // A directory or a device is not turned away here: SQLite's own answer to the open decides,
    // and its text goes into the exception.
    case AdminDatabaseFile::Kind::File:
    case AdminDatabaseFile::Kind::Other:
      break;
  }
  int resultCode = SQLITE_OK;
  std::string message;
  sql::Database db = tryOpenAdminDatabase(file, flags, &resultCode, &message);
  if (db) {
    // A database just created has no schema rows yet and passes this check.
    if (const std::string other = tablesThatAreNotOrdinary(db.get()); !other.empty()) {
      KVRException::raise(sql::KVRDatabaseException,
                          "admin database %s holds %s in place of an ordinary table; it is not"
                          " used",
                          shown.c_str(), other.c_str());
    }
    return db;
  }
  // A link that appeared after the lookup gets the same text as one that the lookup saw.
  if (resultCode == SQLITE_CANTOPEN_SYMLINK) raiseForLink(path);
  KVRException::raise(sql::KVRDatabaseException, "can't open admin database %s: %s", shown.c_str(),
                      message.c_str());
}

// The schema gives a virtual table the type 'table' too, so only its CREATE text tells it apart.
// Ordinary tables yield no row. A view named clients followed by a virtual table named conflicts
// gives "clients (a view), conflicts (a virtual table)".
std::string tablesThatAreNotOrdinary(sqlite3* db) {
  // Names are compared as SQLite compares them, without regard to case.
  sql::Statement query(db,
                       "SELECT name, CASE WHEN type <> 'table' THEN 'a ' || type"
                       " ELSE 'a virtual table' END FROM sqlite_schema"
                       " WHERE name COLLATE NOCASE IN ('clients', 'sync_states', 'data_classes',"
                       " 'client_changes', 'conflicts', 'properties')"
                       " AND (type <> 'table' OR sql LIKE 'CREATE VIRTUAL TABLE%')"
                       " ORDER BY rowid");
  std::string found;
  while (query.step()) {
    if (!found.empty()) found += ", ";
    found += std::string(query.columnText(0)) + " (" + std::string(query.columnText(1)) + ")";
  }
  return found;
}

std::string symbolicLinkReason(std::string_view path) {
  return "admin database " + std::string(path) + " is a symbolic link and is not opened";
}

}  // namespace kvr
