#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "base/WbDirectoryHandle.h"
#include "base/WbFileManager.h"
#include "base/WbString.h"
#include "base/platform/WbAccount.h"
#include "datadir/Store.h"

// Keeps a second run off a data directory while one works on it, with the
// platform's lock on the open directory (base/platform/WbDirectoryLock.h):
// it adds no entry anywhere, and it is dropped when the holder ends, however
// it ends.
//
// Only the data directory itself is ever locked, never an ancestor: any
// account can open an ancestor such as "/" and hold a lock on it, so a wait
// there would let anyone stall every run. A data directory that does not
// exist yet is therefore created (with its missing parents, mode 0700)
// before it is locked; two runs that create it at once end up locking the
// same directory.
class DataDirectoryLock {
 public:
  enum class Outcome {
    Held,
    // The locked directory belongs to another account; the run must not
    // work on it. The lock is not kept.
    OwnedByAnotherAccount,
    // The directory could be neither opened nor created, or its name kept
    // moving to other directories; error() says why.
    Failed,
    // Another run held the directory for longer than the wait allowed.
    TimedOut,
    // A stop was requested while another run held the directory.
    Stopped,
  };

  struct Waiting {
    // Nothing: wait as long as the other run takes.
    std::optional<std::chrono::duration<double>> timeout;
    // Called once when a wait has lasted a second, with the pid of the run
    // that holds the directory (0 when it cannot be told).
    std::function<void(long holder)> onLongWait;
  };

  // Waits while another run holds the directory, and on nothing else; a
  // requested stop (wb::requestStop) ends the wait.
  [[nodiscard]] static DataDirectoryLock acquire(const Store& store, WbFileManager& files,
                                                 const Waiting& waiting = {});

  // The pid of the run that holds the store now, 0 when none does; takes no
  // lock itself.
  [[nodiscard]] static long holderOf(const Store& store);

  DataDirectoryLock() = default;
  [[nodiscard]] bool held() const { return outcome_ == Outcome::Held; }
  [[nodiscard]] Outcome outcome() const { return outcome_; }
  // The owner of the directory, for OwnedByAnotherAccount.
  [[nodiscard]] WbAccountID owner() const { return owner_; }
  // The errno value, for Failed.
  [[nodiscard]] int error() const { return error_; }
  // The locked directory, for Held: the store's work goes through it.
  [[nodiscard]] const WbDirectoryHandle& directory() const { return *directory_; }

 private:
  DataDirectoryLock(Outcome outcome, std::optional<WbDirectoryHandle> directory, WbAccountID owner,
                    int error)
      : outcome_(outcome), directory_(std::move(directory)), owner_(owner), error_(error) {}

  Outcome outcome_ = Outcome::Failed;
  // Its descriptor holds the lock for as long as any copy of it is open.
  std::optional<WbDirectoryHandle> directory_;
  WbAccountID owner_{0};
  int error_ = 0;
};
