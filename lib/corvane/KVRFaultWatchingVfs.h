#pragma once

#include <sqlite3.h>

#include <string>

namespace kvr {

// A VFS over SQLite's default one that keeps the first I/O failure any of
// its files meets. SQLite cannot be asked afterwards: it reports an EIO on a
// read as damage (SQLITE_CORRUPT, or a page that integrity_check "could not
// get"), and a journal whose stat failed as no journal. Whoever judges damage
// needs to know whether the disk failed while it looked.
//
// Registered while the object lives; connections opened with its name must
// be closed before it ends. Contention (SQLITE_BUSY, SQLITE_LOCKED) and a
// read past the end of a file are no failure.
class FaultWatchingVfs {
 public:
  FaultWatchingVfs();
  ~FaultWatchingVfs();
  FaultWatchingVfs(const FaultWatchingVfs&) = delete;
  FaultWatchingVfs& operator=(const FaultWatchingVfs&) = delete;

  // For sqlite3_open_v2.
  [[nodiscard]] const char* name() const { return name_.c_str(); }
  // SQLite's text for the first failure and the system error behind it;
  // empty while there has been none.
  [[nodiscard]] const std::string& firstFault() const { return firstFault_; }

  // For the file and VFS methods.
  void note(int resultCode, int systemError);
  [[nodiscard]] sqlite3_vfs* root() const { return root_; }

 private:
  sqlite3_vfs* root_;
  std::string name_;
  sqlite3_vfs vfs_{};
  std::string firstFault_;
};

}  // namespace kvr
