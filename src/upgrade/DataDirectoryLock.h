#pragma once

#include "base/WbString.h"
#include "base/WbUniqueFd.h"

// Keeps a second run off a data directory while one works on it. The lock is
// the kernel's flock on a directory descriptor (O_CLOEXEC): it adds no entry
// anywhere, and the kernel drops it when the holder ends, however it ends.
//
// A run locks the data directory itself. A run whose data directory does not
// exist yet locks the nearest ancestor that does; since such a run may create
// the directory, a run that locked the directory also waits for every lock
// held on its ancestors before it goes on.
class DataDirectoryLock {
 public:
  // Blocks until the directory is free. A path none of whose ancestors can
  // be opened yields an empty lock: that run fails on its own anyway.
  static DataDirectoryLock acquire(const WbString& dataDirectory);

  DataDirectoryLock() = default;
  bool held() const { return static_cast<bool>(fd_); }

 private:
  explicit DataDirectoryLock(wb::UniqueFd fd) : fd_(std::move(fd)) {}
  wb::UniqueFd fd_;
};
