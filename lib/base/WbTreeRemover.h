#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace wb {
class UniqueFd;
}

// Removes a file system item and, for a directory, everything beneath it,
// the way `rm -rf` does, with these guarantees:
//  - it never follows a symbolic link: a link is removed as a link, and a
//    directory swapped for a link while the walk runs cannot lead it out of
//    the tree (every directory is opened relative to its verified parent with
//    O_NOFOLLOW, and its identity checked against what fstatat saw);
//  - memory and open descriptors stay bounded however large or deep the tree
//    is (deep directories are closed and found again through ".." with their
//    identity checked);
//  - it never crosses into another mount, as `rm -rf --one-file-system`:
//    a directory on another mount than the directory that holds the item,
//    or than the one the caller names (found by device and mount id, since a
//    bind mount keeps the device), is left untouched, and so are the
//    directories above it;
//  - it deletes only through its client's unlinkEntryAt (the file manager's
//    seam, which tests override);
//  - it removes what it can, and reports success only when nothing is left;
//  - a stop request (wb::requestStop) ends it between two removals, with
//    ECANCELED: every entry left is whole, so removing the item again later
//    finishes the job;
//  - it tells its client how many files it deleted, in steps of at most
//    kFilesPerReport, from whichever of its threads deleted them.
// Independent subtrees, and batches of a large directory's names, are removed
// by a pool of threads that lives only for the duration of one call. The
// file system's journal and discards bound the removal, not the processors:
// up to kMaxThreads removals are in flight, on kPoolProcessors processors,
// and at most kThreadsPerDirectory threads share one directory, whose lock
// they would otherwise spin on. The walkers'
// memory comes from budgets they share, so it does not grow with the pool.
class WbTreeRemover {
 public:
  // What the walk needs from its owner. Both are called from several
  // threads at once.
  class Client {
   public:
    // The one place where the walk deletes an entry, relative to an open
    // directory; answers 0 or an errno value.
    virtual int unlinkEntryAt(int directoryFd, const char* name, bool isDirectory) = 0;
    // `count` more files deleted; must not block.
    virtual void didRemoveFiles(std::size_t count) noexcept = 0;

   protected:
    ~Client() = default;
  };

  explicit WbTreeRemover(Client& client) : client_(client) {}

  // Often enough for a progress report to move even on a disk that removes
  // a hundred files a second, rarely enough for the handler's cost to vanish
  // beside the unlinks.
  static constexpr std::size_t kFilesPerReport = 32;
  // The most removals in flight. On a cold virtio disk a deep queue still
  // pays at 32 (a pool held at 8 wiped 200,000 files 10% slower); kept to
  // kPoolProcessors, the threads that wait cost no processor time.
  static constexpr unsigned kMaxThreads = 32;
  // Threads that unlink in one directory at once, its walker included: they
  // all take the directory's lock for every entry, so a large directory
  // gains less from each one more, and the pool's other threads stay free
  // for other subtrees.
  static constexpr unsigned kThreadsPerDirectory = 6;
  // The processors that the pool's threads share, out of those the caller
  // may use; the caller's own thread stays free. The threads wait on the
  // device: spread over every processor, each wait and wake-up crosses
  // between idle processors and more threads spin on the locks of the
  // directories and the block queue, for no faster removal (32 threads on a
  // cold disk of 15 processors: 1.3x to 1.7x `rm -rf`'s processor time, on
  // two of them 0.9x to 1.05x, in the same wall time).
  static constexpr int kPoolProcessors = 2;

  struct Outcome {
    // 0 when the item is gone, else the errno value of the first failure
    // (ENOTEMPTY when entries stayed without a more telling error), EXDEV
    // when the walk stopped at a mount point, or ECANCELED when a stop was
    // requested.
    int error = 0;
    // With EXDEV: the first directory found on another mount than the
    // directory that holds the item (the item itself, or a path below it).
    std::string mountPoint;
  };

  [[nodiscard]] Outcome removeItemAtPath(std::string_view path);
  // The same for the entry `name` of an open directory, never reached
  // through a path: `path` only names the item in the outcome, and the walk
  // keeps to the mount of the open directory `mountFd` rather than that of
  // the entry's own directory.
  [[nodiscard]] Outcome removeEntryAt(int directoryFd, std::string_view name, std::string_view path,
                                      int mountFd);
  // Whether two open directories are on one mount, as the walk tells mounts
  // apart; answers 0 with `same` set, or an errno value.
  [[nodiscard]] static int sameMount(int fd, int otherFd, bool* same);

 private:
  class Walker;
  class Pool;
  struct Shared;

  Outcome removeEntry(const std::shared_ptr<const wb::UniqueFd>& parent, const std::string& name,
                      const std::string& item, int mountFd);

  Client& client_;
};
