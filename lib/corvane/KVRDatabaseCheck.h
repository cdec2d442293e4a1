#pragma once

#include "base/WbDirectoryHandle.h"
#include "base/WbString.h"
#include "corvane/KVRExport.h"

// What can be told of the admin database at a path. Only SQLite's own
// report of damage makes it Damaged: not an SQLite database (a zero-length
// file included), a failed PRAGMA integrity_check, no clients table, or one
// of the framework's tables as a view or a virtual table. A database that
// could not be looked at, opened or read is Unknown, since a moment's fault
// says nothing of its content. A symbolic link at the path is Unknown too: it
// is not followed; so is a database whose hot journal names a super-journal,
// which is never rolled back (SQLite would delete the file it names).
struct KVRDatabaseVerdict {
  enum class Condition { Absent, Sound, Damaged, Unknown };
  Condition condition = Condition::Unknown;
  // For Damaged and Unknown: what was found, naming the path.
  WbString reason;
};

// Never creates the file. A hot journal is first rolled back the way an
// ordinary open does (a read-only open refuses one), and the database is
// judged as it is after that.
[[nodiscard]] KVR_EXPORT KVRDatabaseVerdict _KVRCheckAdminDatabaseAtPath(const WbString& path);
// The same for the admin.syncdb of the open data directory, whatever its
// path names meanwhile; the reasons name it by the directory's path.
[[nodiscard]] KVR_EXPORT KVRDatabaseVerdict
_KVRCheckAdminDatabaseInDirectory(const WbDirectoryHandle& dataDirectory);
// The same judgement over a connection that changes nothing on disk: a hot
// journal is rolled back in memory only, and a WAL database read without a
// "-wal" or "-shm" being made, so the verdict is the one the check above
// would give now.
[[nodiscard]] KVR_EXPORT KVRDatabaseVerdict
_KVRCheckAdminDatabaseAtPathReadOnly(const WbString& path);

// YES when an ordinary open of the database would now roll back a hot
// journal beside it, which removes or empties that journal; told without
// changing anything. NO also when it cannot be told.
[[nodiscard]] KVR_EXPORT bool _KVRDatabaseAtPathHasHotJournal(const WbString& path);
