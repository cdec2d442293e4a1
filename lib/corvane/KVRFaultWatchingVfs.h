#pragma once

#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/WbDirectoryHandle.h"
#include "corvane/KVRFileOverlay.h"

namespace kvr {

// The VFS of one connection, over SQLite's default one.
//
// It keeps the connection to its own files: the database, and that
// database's "-journal", "-wal" and "-shm". Anything else by name is neither
// opened, looked up nor deleted. A hot journal may name a super-journal,
// which SQLite reads and then deletes after the rollback; a journal that
// names any file at all (a killed sync server's, or one made to name a file
// of the user's) is therefore refused before its rollback starts, and the
// database it belongs to cannot be read until the journal is dealt with.
// SQLite's own nameless temporary files are let through.
//
// It keeps the first I/O failure any of its files meets. SQLite cannot be
// asked afterwards: it reports an EIO on a read as damage (SQLITE_CORRUPT,
// or a page that integrity_check "could not get"), and a journal whose stat
// failed as no journal. Whoever judges damage needs to know whether the disk
// failed while it looked. Contention (SQLITE_BUSY, SQLITE_LOCKED) and a read
// past the end of a file are no failure.
//
// Its files are never mapped into memory: a database shortened by another
// process under a mapping would end the run with SIGBUS, where a read gives
// an error.
//
// With Writes::InMemory the connection changes nothing on disk: files are
// opened read-only, and what SQLite writes, truncates, creates or deletes
// stays in memory for as long as the VFS lives. A read-write connection over
// it sees the database as an ordinary open would (a hot journal rolled back,
// a WAL read), while the files stay as they were. Such a connection must use
// locking_mode EXCLUSIVE (the WAL index is then kept in the connection's
// memory rather than in a "-shm" file); it holds only a shared lock on the
// database file.
//
// Registered while the object lives; a connection opened with its name must
// be closed before it ends.
class FaultWatchingVfs {
 public:
  enum class Writes { ToDisk, InMemory };
  explicit FaultWatchingVfs(Writes writes = Writes::ToDisk);
  ~FaultWatchingVfs();
  FaultWatchingVfs(const FaultWatchingVfs&) = delete;
  FaultWatchingVfs& operator=(const FaultWatchingVfs&) = delete;

  // For sqlite3_open_v2.
  [[nodiscard]] const char* name() const { return name_.c_str(); }
  // The name by which SQLite opens the entry `file` of an open directory
  // through its descriptor (wb::pathThroughOpenDirectory). The kernel leads
  // the descriptor's link to the open directory itself, whatever its path
  // names by then, and this VFS keeps such a name as it is where the default
  // one would replace the link by the directory's path. The directory must
  // stay open while the connection lives.
  [[nodiscard]] static std::string nameInOpenDirectory(const WbDirectoryHandle& directory,
                                                       std::string_view file);
  // YES for a name of that form.
  [[nodiscard]] static bool isNameInOpenDirectory(std::string_view name);
  [[nodiscard]] Writes writes() const { return writes_; }
  // SQLite's text for the first failure and the system error behind it;
  // empty while there has been none.
  [[nodiscard]] const std::string& firstFault() const { return firstFault_; }
  // What was refused first, naming the file; empty while nothing was.
  [[nodiscard]] const std::string& refusal() const { return refusal_; }

  // With Writes::InMemory: whether SQLite wrote to, truncated or deleted the
  // database's "-journal", which a connection that writes nothing itself
  // does only to roll back a hot journal.
  [[nodiscard]] bool journalChanged() const;

  // The VFS a connection was opened with, when it is one of these.
  [[nodiscard]] static const FaultWatchingVfs* of(sqlite3* db);

  // For the file and VFS methods.
  void note(int resultCode, int systemError);
  // Whether the file of this name (opened with these SQLITE_OPEN_* flags)
  // belongs to the connection; notes a refusal when it does not. The first
  // database opened is the connection's own, and it is never deleted.
  enum class Use { Open, LookUp, Delete };
  [[nodiscard]] bool admits(const char* name, int flags, Use use);
  // The in-memory state of a file by name, made on first use.
  FileOverlay& overlay(const std::string& name, sqlite3_int64 diskSize);
  [[nodiscard]] FileOverlay* findOverlay(const std::string& name);
  [[nodiscard]] sqlite3_vfs* root() const { return root_; }

 private:
  sqlite3_vfs* root_;
  Writes writes_;
  std::string name_;
  sqlite3_vfs vfs_{};
  std::string database_;
  std::string firstFault_;
  std::string refusal_;
  std::map<std::string, std::unique_ptr<FileOverlay>, std::less<>> overlays_;
};

}  // namespace kvr
