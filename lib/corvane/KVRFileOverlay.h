#pragma once

#include <sqlite3.h>

#include <map>
#include <vector>

namespace kvr {

// One file as a connection that must leave the disk alone sees it: the
// bytes on disk show through where nothing was written, and whatever SQLite
// writes, truncates or deletes stays in memory. Only what is written is
// held, a chunk at a time, so rolling back a hot journal costs the pages the
// journal restores, not a copy of the database.
class FileOverlay {
 public:
  // diskSize: how many bytes of the file on disk show through (0 for a file
  // that exists only in memory).
  explicit FileOverlay(sqlite3_int64 diskSize) : diskSize_(diskSize), size_(diskSize) {}

  // disk is the file on disk, or nullptr for none. SQLite's result codes; a
  // read past the end fills with zeros and answers SQLITE_IOERR_SHORT_READ.
  int read(void* buffer, int amount, sqlite3_int64 offset, sqlite3_file* disk) const;
  int write(const void* buffer, int amount, sqlite3_int64 offset, sqlite3_file* disk);
  void truncate(sqlite3_int64 size);
  [[nodiscard]] sqlite3_int64 size() const { return size_; }
  // Whether any of the file on disk shows through, so that it must be open.
  [[nodiscard]] bool showsDisk() const { return diskSize_ > 0; }

  // Deleted: absent to the connection, and empty if it is made again.
  void remove();
  void create() { deleted_ = false; }
  [[nodiscard]] bool deleted() const { return deleted_; }
  // Whether anything was written, truncated or deleted.
  [[nodiscard]] bool changed() const { return changed_; }

 private:
  static constexpr sqlite3_int64 kChunk = 4096;
  int fromDisk(char* out, sqlite3_int64 amount, sqlite3_int64 offset, sqlite3_file* disk) const;

  // Bytes of the disk's file below this show through; past it, zeros.
  sqlite3_int64 diskSize_;
  sqlite3_int64 size_;
  bool deleted_ = false;
  bool changed_ = false;
  // By chunk index; bytes past size_ are kept zero.
  std::map<sqlite3_int64, std::vector<char>> chunks_;
};

}  // namespace kvr
