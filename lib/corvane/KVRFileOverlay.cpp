/*
 * Serves reads and writes in chunks of kChunk bytes: a chunk held in memory wins, and any other
 * comes from the disk's file through fromDisk. A write first copies the whole chunk into memory,
 * so later reads of it no longer touch the disk. The disk's file is only ever read, and diskSize_
 * never grows or exceeds size_.
 */
#include "corvane/KVRFileOverlay.h"

#include <algorithm>
#include <cstring>

namespace kvr {

int FileOverlay::fromDisk(char* out, sqlite3_int64 amount, sqlite3_int64 offset,
                          sqlite3_file* disk) const {
  // With diskSize_ 5000, a request for 4096 bytes at 4096 gets 904 from disk and 3192 zeros; an
  // offset past diskSize_ clamps to 0.
  const sqlite3_int64 visible = disk ? std::clamp<sqlite3_int64>(diskSize_ - offset, 0, amount) : 0;
  if (visible > 0) {
    const int rc = disk->pMethods->xRead(disk, out, static_cast<int>(visible), offset);
    // The file shrank on disk since it was opened: SQLite has zero-filled
    // the rest, which is what a reader of a shortened file sees.
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return rc;
  }
  std::memset(out + visible, 0, static_cast<std::size_t>(amount - visible));
  return SQLITE_OK;
}

int FileOverlay::read(void* buffer, int amount, sqlite3_int64 offset, sqlite3_file* disk) const {
  char* out = static_cast<char*>(buffer);
  const sqlite3_int64 end = offset + amount;
  for (sqlite3_int64 position = offset; position < end;) {
    const sqlite3_int64 index = position / kChunk;
    const sqlite3_int64 within = position - index * kChunk;
    const sqlite3_int64 count = std::min(kChunk - within, end - position);
    if (const auto chunk = chunks_.find(index); chunk != chunks_.end()) {
      std::memcpy(out + (position - offset), chunk->second.data() + within,
                  static_cast<std::size_t>(count));
    } else if (const int rc = fromDisk(out + (position - offset), count, position, disk);
               rc != SQLITE_OK) {
      return rc;
    }
    position += count;
  }
  if (end <= size_) return SQLITE_OK;
  const sqlite3_int64 valid = std::max<sqlite3_int64>(size_ - offset, 0);
  std::memset(out + valid, 0, static_cast<std::size_t>(amount - valid));
  return SQLITE_IOERR_SHORT_READ;
}

int FileOverlay::write(const void* buffer, int amount, sqlite3_int64 offset, sqlite3_file* disk) {
  const char* in = static_cast<const char*>(buffer);
  const sqlite3_int64 end = offset + amount;
  for (sqlite3_int64 position = offset; position < end;) {
    const sqlite3_int64 index = position / kChunk;
    const sqlite3_int64 within = position - index * kChunk;
    const sqlite3_int64 count = std::min(kChunk - within, end - position);
    auto chunk = chunks_.find(index);
    if (chunk == chunks_.end()) {
      std::vector<char> bytes(kChunk);
      // The chunk is filled before a partial write lands in it, since it will hide the disk's
      // bytes around that write too. It is stored only once this read succeeds.
      if (const int rc = fromDisk(bytes.data(), kChunk, index * kChunk, disk); rc != SQLITE_OK) {
        return rc;
      }
      chunk = chunks_.emplace(index, std::move(bytes)).first;
    }
    std::memcpy(chunk->second.data() + within, in + (position - offset),
                static_cast<std::size_t>(count));
    position += count;
  }
  size_ = std::max(size_, end);
  changed_ = true;
  return SQLITE_OK;
}

void FileOverlay::truncate(sqlite3_int64 size) {
  if (size < size_) {
    const sqlite3_int64 boundary = size / kChunk;
    // Cutting to 5000 gives boundary 1: chunks from 2 up go, and chunk 1 keeps 904 bytes. Zeroing
    // its tail keeps old bytes from reappearing if the file grows again.
    chunks_.erase(chunks_.upper_bound(boundary), chunks_.end());
    if (const auto chunk = chunks_.find(boundary); chunk != chunks_.end()) {
      const sqlite3_int64 kept = size - boundary * kChunk;
      std::fill(chunk->second.begin() + kept, chunk->second.end(), '\0');
    }
  }
  // Lowered for good, so a file that grows again shows zeros here, not the disk's old content.
  diskSize_ = std::min(diskSize_, size);
  size_ = size;
  changed_ = true;
}

void FileOverlay::remove() {
  truncate(0);
  deleted_ = true;
}

}  // namespace kvr
