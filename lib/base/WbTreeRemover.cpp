// The tree remover, in three parts and the records they pass between them.
//
// Walker   One thread's depth-first walk of one subtree (Walker::remove).
//          It keeps a stack of Frames, one per directory on the path from
//          the subtree's root, each with its own getdents64 buffer; frames
//          beyond the thread's descriptor share are closed and found again
//          through "..", their identity checked (reopen). Non-directories of
//          the top frame are collected (Collected) and unlinked in inode
//          order; a subdirectory is opened relative to its parent, verified
//          against what fstatat saw and checked for its mount (descend),
//          then either walked at once, kept back for when the listing ends,
//          or offered to the pool as a Subtree. A directory is removed from
//          its parent when it is left empty (finishTop).
// Pool     The threads of one removal and the queue between them. It takes
//          two kinds of work: a Subtree for a worker's walker, and a Batch
//          of a large directory's names to unlink, which needs no walker.
//          A directory waits for its batches (BatchGroup) before it is
//          removed, running queued batches itself meanwhile (waitFor), so
//          no thread waits on another's waiting. Its threads share two of
//          the caller's processors (ProcessorShare), and it hands one
//          directory's batches to at most kThreadsPerDirectory threads.
// Shared   What one pass over the tree knows across its threads: the client
//          that deletes, the limits drawn from the descriptor budget, the
//          mount the walk keeps to, the first error, whether another pass
//          is needed, the budget of collected names and the files deleted.
//
// WbTreeRemover::removeEntry runs up to kPasses passes: each looks at the
// item again (lookAtRoot) and walks it with a fresh Shared; only the first
// has a pool, since later ones clean up what a race left.
#include "base/WbTreeRemover.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/WbFileIO.h"
#include "base/WbStopRequest.h"
#include "base/WbUniqueFd.h"

namespace {

// Directory descriptors are shared: a subtree handed to another thread keeps
// its parent open until it has removed itself from it.
using SharedFd = std::shared_ptr<const wb::UniqueFd>;

SharedFd share(int fd) { return std::make_shared<const wb::UniqueFd>(fd); }

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Identity&) const = default;
};

Identity identityOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// The mount a directory is on. A bind mount of a directory of the same file
// system has the same device, so only the mount id tells the two apart.
struct Mount {
  dev_t device = 0;
  std::uint64_t id = 0;
  bool operator==(const Mount&) const = default;
};

struct Inspected {
  Identity identity;
  Mount mount;
};

// Kernels before 5.8 do not report STATX_MNT_ID (and some sandboxes refuse
// statx); the descriptor's fdinfo has carried the mount id since 3.15.
// Without /proc either, every id reads as 0 and only devices tell mounts
// apart; a read that fails for one directory alone makes it look like
// another mount, which keeps the walk out of it.
std::uint64_t mountIdFromFdinfo(int fd) {
  const auto text = wb::readRegularFile("/proc/self/fdinfo/" + std::to_string(fd));
  if (!text) return 0;
  const auto field = text->find("mnt_id:");
  if (field == std::string::npos) return 0;
  return std::strtoull(text->c_str() + field + 7, nullptr, 10);
}

// fstat of an open directory, with the mount it is on, in one call; answers
// 0 or an errno value.
int inspect(int fd, Inspected* inspected) {
  struct statx st {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &st) != 0) {
    if (errno != ENOSYS && errno != EPERM) return errno;
    struct stat fallback {};
    if (::fstat(fd, &fallback) != 0) return errno;
    inspected->identity = identityOf(fallback);
    inspected->mount = {fallback.st_dev, mountIdFromFdinfo(fd)};
    return 0;
  }
  const dev_t device = ::makedev(st.stx_dev_major, st.stx_dev_minor);
  inspected->identity = {device, st.stx_ino};
  inspected->mount = {device,
                      (st.stx_mask & STATX_MNT_ID) != 0 ? st.stx_mnt_id : mountIdFromFdinfo(fd)};
  return 0;
}

void appendComponent(std::string& path, std::string_view name) {
  if (!path.empty()) path += '/';
  path += name;
}

// O_NOFOLLOW with O_DIRECTORY: the open fails on a link instead of leaving
// the tree through it.
constexpr int kDirectoryOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr std::size_t kEntryBufferSize = std::size_t{16} * 1024;
// Listing buffers of all threads together; each walker's share bounds how
// many frames it keeps open, so more threads do not take more memory.
constexpr std::size_t kListingBuffers = 256;
// Non-directories are collected up to this many per directory and removed
// in inode order; a large collection is split into batches for other
// threads.
constexpr std::size_t kCollectedEntries = 8192;
// The names collected by all walkers together, and what a walker keeps
// allocated between directories without counting against that.
constexpr std::size_t kCollectionBudget = std::size_t{2} * 1024 * 1024;
constexpr std::size_t kCollectionReservation = std::size_t{16} * 1024;
// A batch ends at whichever limit it reaches first, so the queue's names
// stay small however long they are.
constexpr std::size_t kBatchEntries = 512;
constexpr std::size_t kBatchBytes = std::size_t{8} * 1024;
// Descriptors each thread is given at the least: its frames, their kept
// subdirectories and its share of the queue.
constexpr long kDescriptorsPerThread = 16;
// A directory that changes kind between our look and our open this often is
// left alone rather than chased.
constexpr int kLookAttempts = 3;
// Passes over the tree: later ones pick up directories whose last entry was
// still being removed by another thread, or that were changed under the walk.
constexpr int kPasses = 3;

bool isDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool isGone(int error) { return error == 0 || error == ENOENT; }

struct Limits {
  unsigned threads = 1;
  std::size_t queueCapacity = 0;
  std::size_t openFramesPerWalker = 2;
};

// Descriptors are the scarce resource: the walk takes at most half of the
// process's limit, whatever the depth or width of the tree.
Limits limitsForThisProcess() {
  rlimit limit{};
  long soft = 256;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    soft = limit.rlim_cur == RLIM_INFINITY
               ? 8192
               : static_cast<long>(std::min<rlim_t>(limit.rlim_cur, 8192));
  }
  const long budget = soft / 2;
  Limits limits;
  limits.threads = budget >= 96 ? static_cast<unsigned>(std::min<long>(
                                      WbTreeRemover::kMaxThreads, budget / kDescriptorsPerThread))
                                : 1;
  limits.queueCapacity = limits.threads > 1 ? 2 * limits.threads : 0;
  // A queued subtree holds its own descriptor and one reference to its
  // parent's; each walker also holds the parent of the subtree it removes.
  // With threads, every open frame may also hold the subdirectory it keeps.
  const long perWalker = (budget - 2 * static_cast<long>(limits.queueCapacity)) /
                             static_cast<long>(limits.threads) / (limits.threads > 1 ? 2 : 1) -
                         1;
  // Each open frame has a listing buffer and may leave a spare one behind.
  const long buffersPerWalker =
      static_cast<long>(kListingBuffers / (std::size_t{2} * limits.threads));
  limits.openFramesPerWalker =
      static_cast<std::size_t>(std::clamp(std::min(perWalker, buffersPerWalker), 2L, 64L));
  return limits;
}

// Files one thread deleted and has not told the client of yet; told in
// steps, so the client is called rarely whatever the size of the tree. The
// same steps feed the pass's total, from which the pool judges its growth.
class FileCount {
 public:
  explicit FileCount(WbTreeRemover::Client& client, std::atomic<std::size_t>* total = nullptr)
      : client_(client), total_(total) {}
  FileCount(const FileCount&) = delete;
  FileCount& operator=(const FileCount&) = delete;
  ~FileCount() { flush(); }

  void add(std::size_t count) {
    untold_ += count;
    if (untold_ >= WbTreeRemover::kFilesPerReport) flush();
  }
  void flush() {
    if (untold_ == 0) return;
    client_.didRemoveFiles(untold_);
    if (total_) total_->fetch_add(untold_, std::memory_order_relaxed);
    untold_ = 0;
  }

 private:
  WbTreeRemover::Client& client_;
  std::atomic<std::size_t>* total_;
  std::size_t untold_ = 0;
};

// A directory opened as the root of one pass, or why the pass does not walk.
struct RootLook {
  SharedFd directory;  // set when the pass walks it
  Identity identity;
  // Otherwise how the removal ends: an errno value, or 0 when it is gone.
  int error = 0;
  // The item itself is on another mount than the holder's.
  bool isMountPoint = false;
};

// Tries the item as a file first. Most items removed are single files (the
// sentinel at the end of every run): unlink refuses a directory with EISDIR,
// so this costs a directory one call and saves a file the look and the
// mount check. Answers whether the removal ends here, with its error in
// `result`; a file that cannot be unlinked gets the one answer it always had.
bool removedAsFile(WbTreeRemover::Client& client, int parentFd, const std::string& name,
                   FileCount& removed, int* result) {
  *result = client.unlinkEntryAt(parentFd, name.c_str(), false);
  if (*result == EISDIR) return false;
  if (*result == 0) removed.add(1);
  struct stat seen {};
  return isGone(*result) || (::fstatat(parentFd, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0 &&
                             !S_ISDIR(seen.st_mode));
}

// Opens the item for one pass, verified as the directory fstatat saw and as
// the one an earlier pass walked (`before`), on the mount `mount`; removes it
// instead when it turned out not to be a directory.
RootLook lookAtRoot(WbTreeRemover::Client& client, int parentFd, const std::string& name,
                    const std::optional<Identity>& before, const Mount& mount, FileCount& removed) {
  const auto failed = [](int error) {
    RootLook look;
    look.error = error;
    return look;
  };
  // A missing item is gone when an earlier pass saw it.
  const auto ending = [&](int error) { return failed(error == ENOENT && before ? 0 : error); };
  for (int attempt = 0; attempt < kLookAttempts; ++attempt) {
    struct stat seen {};
    if (::fstatat(parentFd, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) return ending(errno);
    if (before && identityOf(seen) != *before) return ending(EEXIST);
    if (!S_ISDIR(seen.st_mode)) {
      const int result = client.unlinkEntryAt(parentFd, name.c_str(), false);
      if (result == 0) removed.add(1);
      if (result == EISDIR) continue;
      return ending(result);
    }
    const int opened = ::openat(parentFd, name.c_str(), kDirectoryOpenFlags);
    if (opened < 0) {
      const int error = errno;
      if (error == ELOOP || error == ENOTDIR) continue;
      if (error == EACCES || error == EPERM) {
        // Unreadable, but an empty one can still be removed.
        return failed(isGone(client.unlinkEntryAt(parentFd, name.c_str(), true)) ? 0 : error);
      }
      return failed(error);
    }
    SharedFd directory = share(opened);
    Inspected now;
    if (const int error = inspect(opened, &now)) return failed(error);
    if (now.identity != identityOf(seen)) continue;
    RootLook look = failed(0);
    if (now.mount != mount) {
      look.error = EXDEV;
      look.isMountPoint = true;
      return look;
    }
    look.directory = std::move(directory);
    look.identity = now.identity;
    return look;
  }
  return failed(EAGAIN);
}

}  // namespace

// A directory, opened and verified, to be emptied and then removed from its
// parent under its name.
struct Subtree {
  SharedFd parent;
  std::string name;
  Identity identity;
  SharedFd directory;
  // Its path below the item being removed ("" for the item itself), to name
  // a mount point found beneath it.
  std::string location;
};

// Batches handed out from one directory, which it waits for before it is
// removed itself.
struct BatchGroup {
  std::size_t outstanding = 0;  // guarded by the pool's mutex
  std::atomic<bool> failed{false};
};

// Names of non-directories of one directory, NUL-separated, for another
// thread to unlink.
struct Batch {
  SharedFd directory;
  std::string names;
  std::shared_ptr<BatchGroup> group;
};

struct WbTreeRemover::Shared {
  explicit Shared(Client& c) : client(c), limits(limitsForThisProcess()) {}

  void noteError(int error) {
    int none = 0;
    firstError.compare_exchange_strong(none, error);
  }

  // Takes bytes from the budget of collected names; never blocks.
  bool reserveCollection(std::size_t bytes) {
    std::size_t left = collectionBytesLeft.load(std::memory_order_relaxed);
    while (left >= bytes) {
      if (collectionBytesLeft.compare_exchange_weak(left, left - bytes,
                                                    std::memory_order_relaxed)) {
        return true;
      }
    }
    return false;
  }
  void releaseCollection(std::size_t bytes) {
    collectionBytesLeft.fetch_add(bytes, std::memory_order_relaxed);
  }

  void noteMountPoint(std::string location) {
    std::lock_guard lock(mountPointMutex);
    if (!mountPoint) mountPoint = std::move(location);
  }

  // Unlinks an entry that the listing called a non-directory, counting it
  // in `removed` when this call deleted it. The type read from the
  // directory is only a hint: unlink without AT_REMOVEDIR removes a link or
  // file and refuses a directory, which is left to the next pass. Answers
  // false when the entry stays for any other reason.
  bool unlinkListedEntry(int directoryFd, const char* name, FileCount& removed) {
    const int result = client.unlinkEntryAt(directoryFd, name, false);
    if (result == 0) removed.add(1);
    if (isGone(result)) return true;
    if (result == EISDIR) {
      needsAnotherPass = true;
      return true;
    }
    noteError(result);
    return false;
  }

  Client& client;
  const Limits limits;
  // The mount of the directory that holds the item: the walk never leaves it.
  Mount mount;
  Pool* pool = nullptr;
  std::atomic<int> firstError{0};
  std::atomic<bool> needsAnotherPass{false};
  std::atomic<std::size_t> collectionBytesLeft{kCollectionBudget};
  // Files deleted by all threads, told in steps of kFilesPerReport.
  std::atomic<std::size_t> filesRemoved{0};
  std::mutex mountPointMutex;
  std::optional<std::string> mountPoint;  // the first one found, below the item
};

class WbTreeRemover::Walker {
 public:
  Walker(Shared& shared, bool drainsPoolBeforeRoot)
      : shared_(shared),
        drainsPoolBeforeRoot_(drainsPoolBeforeRoot),
        removed_(shared.client, &shared.filesRemoved) {}
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;
  ~Walker() { shared_.releaseCollection(reserved_); }

  // Empties the subtree, then removes it; answers whether it is gone.
  bool remove(Subtree subtree);

 private:
  struct Frame {
    SharedFd fd;  // null while closed to stay within the descriptor budget
    Identity identity;
    std::string name;
    // Directory stream cookie just past the entry taken last, so a closed
    // frame can be reopened and resumed where it stopped.
    off_t position = 0;
    std::unique_ptr<std::byte[]> buffer;
    std::size_t filled = 0;
    std::size_t next = 0;
    // Something beneath could not be removed (yet): the directory stays.
    bool incomplete = false;
    std::shared_ptr<BatchGroup> batches;
    // One subdirectory kept back to descend into once the listing ends, so
    // that the others can go to other threads while this one still has work:
    // a directory with a single subdirectory is never handed off.
    bool hasKept = false;
    std::string keptName;
    Identity keptIdentity;
    SharedFd keptFd;  // dropped when the frame is closed; found again by name
  };

  // The top frame's non-directories not yet removed: removing them in inode
  // order touches each block of inodes once instead of at random, which
  // makes the file system's metadata writes far fewer.
  struct Collected {
    using Entry = std::pair<ino_t, std::size_t>;  // inode, offset in names
    std::vector<Entry> entries;
    std::string names;
    std::size_t bytes() const { return entries.size() * sizeof(Entry) + names.size(); }
    void add(ino_t inode, const char* name) {
      entries.emplace_back(inode, names.size());
      names.append(name);
      names.push_back('\0');
    }
    const char* name(std::size_t index) const { return names.c_str() + entries[index].second; }
  };

  int nextEntry(Frame& frame, const dirent64** entry);
  void handleEntry(const dirent64& entry);
  bool roomToCollect(std::size_t nameLength);
  void removeCollected();
  void unlinkCollected(Frame& directory, std::size_t from, std::size_t to);
  void descend(const char* name, bool mayKeep);
  std::string locationOf(std::string_view name) const;
  void descendIntoKept();
  bool finishTop();
  int openDirectory(int parentFd, const char* name);
  void push(SharedFd fd, Identity identity, std::string name);
  void closeFrame(Frame& frame);
  bool reopen(std::size_t index);
  void abandon();
  void stop();
  void fail(Frame& frame, int error) {
    frame.incomplete = true;
    shared_.noteError(error);
  }
  std::unique_ptr<std::byte[]> takeBuffer();
  void returnBuffer(std::unique_ptr<std::byte[]> buffer);

  Shared& shared_;
  const bool drainsPoolBeforeRoot_;
  SharedFd rootParent_;
  std::string location_;  // of the subtree's root
  // The path from the subtree's root to the directory being read. Frames
  // [firstOpen_, size) hold open descriptors; those below were closed.
  std::vector<Frame> frames_;
  std::size_t firstOpen_ = 0;
  std::vector<std::unique_ptr<std::byte[]>> spareBuffers_;
  Collected collected_;
  // Bytes of the shared collection budget this walker holds.
  std::size_t reserved_ = 0;
  FileCount removed_;
};

// The processors of the pool's threads: kPoolProcessors of those the
// calling thread may use, from the one it runs on. Nothing is chosen when the
// caller has no more than that, or its set cannot be read.
class ProcessorShare {
 public:
  ProcessorShare() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    if (CPU_COUNT(&allowed) <= WbTreeRemover::kPoolProcessors) return;
    CPU_ZERO(&set_);
    const int first = std::max(::sched_getcpu(), 0);
    int wanted = WbTreeRemover::kPoolProcessors;
    for (int step = 0; step < CPU_SETSIZE && wanted > 0; ++step) {
      const int processor = (first + step) % CPU_SETSIZE;
      if (CPU_ISSET(processor, &allowed)) {
        CPU_SET(processor, &set_);
        --wanted;
      }
    }
    confined_ = true;
  }

  // Keeps the calling thread to the share. A thread left free only costs
  // processor time, so a failure is not one of the removal's.
  void join() const noexcept {
    if (confined_) ::pthread_setaffinity_np(::pthread_self(), sizeof set_, &set_);
  }

 private:
  bool confined_ = false;
  cpu_set_t set_{};
};

class WbTreeRemover::Pool {
 public:
  explicit Pool(Shared& shared) : shared_(shared) {}
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    for (auto& thread : threads_) thread.join();
  }

  // Walks the item's directory as one pass, with a pool of threads when
  // `threaded`; answers whether it is gone.
  static bool removeTree(Shared& shared, Subtree root, bool threaded) {
    std::optional<Pool> pool;
    if (threaded && shared.limits.threads > 1) pool.emplace(shared);
    shared.pool = pool ? &*pool : nullptr;
    Walker walker(shared, true);
    const bool gone = walker.remove(std::move(root));
    if (pool) pool->drain();
    shared.pool = nullptr;
    return gone;
  }

  // Takes the work when a thread can start on it soon; never blocks. A
  // directory's batch is refused while enough threads work in it already:
  // its walker then unlinks the names itself.
  template <typename Piece>
  bool offer(Piece& piece) {
    std::lock_guard lock(mutex_);
    if (queue_.size() >= shared_.limits.queueCapacity) return false;
    if constexpr (std::is_same_v<Piece, Batch>) {
      if (piece.group->outstanding + 1 >= kThreadsPerDirectory) return false;
    }
    if (idle_ <= queue_.size() && threads_.size() + 1 < shared_.limits.threads) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        if (threads_.empty()) return false;
      }
    }
    if constexpr (std::is_same_v<Piece, Batch>) ++piece.group->outstanding;
    queue_.emplace_back(std::move(piece));
    ++pending_;
    work_.notify_one();
    return true;
  }

  // Waits until the group's batches are done, running queued batches on the
  // calling thread meanwhile. Batches never wait for anything, so threads
  // that wait here cannot wait for each other.
  void waitFor(const BatchGroup& group) {
    std::unique_lock lock(mutex_);
    while (group.outstanding > 0) {
      const auto batch = std::find_if(queue_.begin(), queue_.end(), [](const Work& piece) {
        return std::holds_alternative<Batch>(piece);
      });
      if (batch == queue_.end()) {
        done_.wait(lock);
        continue;
      }
      runOne(nullptr, lock, batch);
    }
  }

  // Runs queued subtrees on the calling thread as well, until none is queued
  // or being removed.
  void drain() {
    Walker helper(shared_, false);
    std::unique_lock lock(mutex_);
    while (pending_ > 0) {
      if (queue_.empty()) {
        done_.wait(lock, [this] { return pending_ == 0 || !queue_.empty(); });
        continue;
      }
      runOne(&helper, lock, queue_.begin());
    }
  }

 private:
  void work() {
    processors_.join();
    Walker walker(shared_, false);
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (queue_.empty()) return;
      runOne(&walker, lock, queue_.begin());
    }
  }

  using Work = std::variant<Subtree, Batch>;

  // Runs one queued piece of work; a walker is needed for a subtree.
  void runOne(Walker* walker, std::unique_lock<std::mutex>& lock,
              const std::deque<Work>::iterator& position) {
    Work piece = std::move(*position);
    queue_.erase(position);
    lock.unlock();
    try {
      if (auto* subtree = std::get_if<Subtree>(&piece)) {
        walker->remove(std::move(*subtree));
      } else {
        removeBatch(std::get<Batch>(piece));
      }
    } catch (const std::bad_alloc&) {
      shared_.noteError(ENOMEM);
    }
    lock.lock();
    if (auto* batch = std::get_if<Batch>(&piece)) --batch->group->outstanding;
    --pending_;
    done_.notify_all();
  }

  void removeBatch(const Batch& batch) {
    FileCount removed(shared_.client, &shared_.filesRemoved);
    const char* const end = batch.names.c_str() + batch.names.size();
    for (const char* name = batch.names.c_str(); name < end; name += std::strlen(name) + 1) {
      if (wb::stopRequested()) {
        shared_.noteError(ECANCELED);
        batch.group->failed = true;
        return;
      }
      if (!shared_.unlinkListedEntry(batch.directory->get(), name, removed)) {
        batch.group->failed = true;
      }
    }
  }

  Shared& shared_;
  const ProcessorShare processors_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<Work> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  std::size_t pending_ = 0;
  bool stopping_ = false;
};

std::unique_ptr<std::byte[]> WbTreeRemover::Walker::takeBuffer() {
  if (spareBuffers_.empty()) return std::make_unique_for_overwrite<std::byte[]>(kEntryBufferSize);
  auto buffer = std::move(spareBuffers_.back());
  spareBuffers_.pop_back();
  return buffer;
}

void WbTreeRemover::Walker::returnBuffer(std::unique_ptr<std::byte[]> buffer) {
  if (buffer && spareBuffers_.size() < shared_.limits.openFramesPerWalker) {
    spareBuffers_.push_back(std::move(buffer));
  }
}

bool WbTreeRemover::Walker::remove(Subtree subtree) {
  frames_.clear();
  firstOpen_ = 0;
  rootParent_ = std::move(subtree.parent);
  location_ = std::move(subtree.location);
  push(std::move(subtree.directory), subtree.identity, std::move(subtree.name));
  bool gone = false;
  while (!frames_.empty()) {
    if (wb::stopRequested()) {
      stop();
      // What finishTop answered last was for a directory below the root.
      gone = false;
      break;
    }
    const dirent64* entry = nullptr;
    const int found = nextEntry(frames_.back(), &entry);
    if (found > 0) {
      handleEntry(*entry);
      continue;
    }
    if (found < 0) fail(frames_.back(), errno);
    removeCollected();
    if (frames_.back().hasKept) {
      descendIntoKept();
      continue;
    }
    gone = finishTop();
  }
  rootParent_.reset();
  removed_.flush();
  return gone;
}

int WbTreeRemover::Walker::nextEntry(Frame& frame, const dirent64** entry) {
  for (;;) {
    if (frame.next < frame.filled) {
      const auto* record = reinterpret_cast<const dirent64*>(frame.buffer.get() + frame.next);
      frame.next += record->d_reclen;
      frame.position = record->d_off;
      if (isDotOrDotDot(record->d_name)) continue;
      *entry = record;
      return 1;
    }
    if (!frame.buffer) frame.buffer = takeBuffer();
    const ssize_t length = ::getdents64(frame.fd->get(), frame.buffer.get(), kEntryBufferSize);
    if (length <= 0) return length == 0 ? 0 : -1;
    frame.filled = static_cast<std::size_t>(length);
    frame.next = 0;
  }
}

void WbTreeRemover::Walker::handleEntry(const dirent64& entry) {
  if (entry.d_type == DT_DIR || entry.d_type == DT_UNKNOWN) {
    removeCollected();
    descend(entry.d_name, true);
    return;
  }
  // However little budget is left, a walker always has room for one name.
  if (!collected_.entries.empty() && !roomToCollect(std::strlen(entry.d_name))) removeCollected();
  collected_.add(entry.d_ino, entry.d_name);
}

bool WbTreeRemover::Walker::roomToCollect(std::size_t nameLength) {
  if (collected_.entries.size() >= kCollectedEntries) return false;
  const std::size_t wanted = collected_.bytes() + sizeof(Collected::Entry) + nameLength + 1;
  if (wanted <= reserved_) return true;
  const std::size_t more = std::max(wanted - reserved_, kCollectionReservation);
  if (!shared_.reserveCollection(more)) return false;
  reserved_ += more;
  return true;
}

void WbTreeRemover::Walker::removeCollected() {
  auto& entries = collected_.entries;
  if (entries.empty()) return;
  std::sort(entries.begin(), entries.end());
  Frame& directory = frames_.back();
  std::size_t start = 0;
  // Only a directory with many entries is worth sharing out; the last batch
  // stays here so this thread never just waits, and so does a batch the
  // queue has no room for, after which the next is offered again.
  if (shared_.pool && entries.size() >= 2 * kBatchEntries) {
    if (!directory.batches) directory.batches = std::make_shared<BatchGroup>();
    while (entries.size() - start > kBatchEntries) {
      Batch batch{directory.fd, {}, directory.batches};
      std::size_t end = start;
      while (end < entries.size() && end - start < kBatchEntries &&
             batch.names.size() < kBatchBytes) {
        batch.names.append(collected_.name(end++));
        batch.names.push_back('\0');
      }
      if (!shared_.pool->offer(batch)) unlinkCollected(directory, start, end);
      start = end;
    }
  }
  unlinkCollected(directory, start, entries.size());
  if (reserved_ > kCollectionReservation) {
    collected_ = Collected{};
    shared_.releaseCollection(reserved_);
    reserved_ = 0;
  } else {
    entries.clear();
    collected_.names.clear();
  }
}

void WbTreeRemover::Walker::unlinkCollected(Frame& directory, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (wb::stopRequested()) {
      directory.incomplete = true;
      shared_.noteError(ECANCELED);
      return;
    }
    if (!shared_.unlinkListedEntry(directory.fd->get(), collected_.name(i), removed_)) {
      directory.incomplete = true;
    }
  }
}

void WbTreeRemover::Walker::descendIntoKept() {
  Frame& directory = frames_.back();
  directory.hasKept = false;
  std::string name = std::move(directory.keptName);
  SharedFd fd = std::move(directory.keptFd);
  if (fd) {
    push(std::move(fd), directory.keptIdentity, std::move(name));
  } else {
    descend(name.c_str(), false);
  }
}

void WbTreeRemover::Walker::descend(const char* name, bool mayKeep) {
  for (int attempt = 0; attempt < kLookAttempts; ++attempt) {
    const int parentFd = frames_.back().fd->get();
    struct stat seen {};
    if (::fstatat(parentFd, name, &seen, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) fail(frames_.back(), errno);
      return;
    }
    if (!S_ISDIR(seen.st_mode)) {
      const int result = shared_.client.unlinkEntryAt(parentFd, name, false);
      if (result == 0) removed_.add(1);
      if (isGone(result)) return;
      if (result == EISDIR) continue;
      fail(frames_.back(), result);
      return;
    }
    const int opened = openDirectory(parentFd, name);
    if (opened < 0) {
      const int error = errno;
      if (error == ENOENT) return;
      if (error == ELOOP || error == ENOTDIR) continue;
      if (error == EACCES || error == EPERM) {
        // Unreadable, but an empty one can still be removed.
        if (!isGone(shared_.client.unlinkEntryAt(parentFd, name, true))) {
          fail(frames_.back(), error);
        }
        return;
      }
      fail(frames_.back(), error);
      return;
    }
    SharedFd child = share(opened);
    Inspected now;
    if (const int error = inspect(opened, &now)) {
      fail(frames_.back(), error);
      return;
    }
    if (now.identity != identityOf(seen)) continue;
    // Another mount beneath the tree, as `rm --one-file-system` sees it:
    // nothing on it is touched, so it and the directories above it stay.
    if (now.mount != shared_.mount) {
      fail(frames_.back(), EXDEV);
      shared_.noteMountPoint(locationOf(name));
      return;
    }
    Frame& directory = frames_.back();
    if (shared_.pool && mayKeep) {
      if (!directory.hasKept) {
        directory.hasKept = true;
        directory.keptName = name;
        directory.keptIdentity = now.identity;
        directory.keptFd = std::move(child);
        return;
      }
      Subtree subtree{directory.fd, name, now.identity, child, locationOf(name)};
      if (shared_.pool->offer(subtree)) return;
    }
    push(std::move(child), now.identity, name);
    return;
  }
  fail(frames_.back(), EAGAIN);
}

std::string WbTreeRemover::Walker::locationOf(std::string_view name) const {
  std::string location = location_;
  for (std::size_t i = 1; i < frames_.size(); ++i) appendComponent(location, frames_[i].name);
  appendComponent(location, name);
  return location;
}

int WbTreeRemover::Walker::openDirectory(int parentFd, const char* name) {
  for (;;) {
    const int fd = ::openat(parentFd, name, kDirectoryOpenFlags);
    if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
    const int error = errno;
    // Out of descriptors: give back the shallowest one we hold, except the
    // directory being read, and try again.
    if (frames_.size() - firstOpen_ <= 1) {
      errno = error;
      return -1;
    }
    closeFrame(frames_[firstOpen_++]);
  }
}

void WbTreeRemover::Walker::push(SharedFd fd, Identity identity, std::string name) {
  Frame frame;
  frame.fd = std::move(fd);
  frame.identity = identity;
  frame.name = std::move(name);
  frames_.push_back(std::move(frame));
  while (frames_.size() - firstOpen_ > shared_.limits.openFramesPerWalker) {
    closeFrame(frames_[firstOpen_++]);
  }
}

void WbTreeRemover::Walker::closeFrame(Frame& frame) {
  frame.fd.reset();
  frame.keptFd.reset();
  returnBuffer(std::move(frame.buffer));
  frame.filled = frame.next = 0;
}

// Finds a closed frame again through the ".." of the frame above it, and
// accepts it only if it is still the same directory: a directory moved out
// of the tree must not lead the walk out with it.
bool WbTreeRemover::Walker::reopen(std::size_t index) {
  Frame& frame = frames_[index];
  const int fd = ::openat(frames_[index + 1].fd->get(), "..", kDirectoryOpenFlags);
  if (fd < 0) return false;
  SharedFd reopened = share(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || identityOf(st) != frame.identity) return false;
  if (::lseek(fd, frame.position, SEEK_SET) < 0) return false;
  frame.fd = std::move(reopened);
  firstOpen_ = index;
  return true;
}

// The path back up is lost; a later pass starts again from the top.
void WbTreeRemover::Walker::abandon() {
  shared_.needsAnotherPass = true;
  for (auto& frame : frames_) returnBuffer(std::move(frame.buffer));
  frames_.clear();
  firstOpen_ = 0;
}

// A stop between removals: every entry is either gone or whole, so what is
// left is a smaller tree that the next removal takes from the top. The
// names collected for unlinking belong to the frames given up with it.
void WbTreeRemover::Walker::stop() {
  shared_.noteError(ECANCELED);
  collected_.entries.clear();
  collected_.names.clear();
  for (auto& frame : frames_) returnBuffer(std::move(frame.buffer));
  frames_.clear();
  firstOpen_ = 0;
}

bool WbTreeRemover::Walker::finishTop() {
  const std::size_t index = frames_.size() - 1;
  if (index > 0 && !frames_[index - 1].fd && !reopen(index - 1)) {
    abandon();
    return false;
  }
  if (index == 0 && drainsPoolBeforeRoot_ && shared_.pool) shared_.pool->drain();
  Frame& directory = frames_[index];
  if (directory.batches) {
    shared_.pool->waitFor(*directory.batches);
    if (directory.batches->failed) directory.incomplete = true;
  }
  const int parentFd = index == 0 ? rootParent_->get() : frames_[index - 1].fd->get();
  bool gone = false;
  if (!directory.incomplete) {
    const int result = shared_.client.unlinkEntryAt(parentFd, directory.name.c_str(), true);
    if (isGone(result)) {
      gone = true;
    } else if (result == ENOTEMPTY || result == EEXIST) {
      // Entries appeared, or another thread still removes one of ours.
      shared_.needsAnotherPass = true;
    } else {
      shared_.noteError(result);
    }
  }
  if (!gone && index > 0) frames_[index - 1].incomplete = true;
  returnBuffer(std::move(directory.buffer));
  frames_.pop_back();
  if (!frames_.empty() && firstOpen_ > frames_.size() - 1) firstOpen_ = frames_.size() - 1;
  return gone;
}

WbTreeRemover::Outcome WbTreeRemover::removeItemAtPath(std::string_view path) {
  std::string item(path);
  while (item.size() > 1 && item.back() == '/') item.pop_back();
  if (item.empty()) return {ENOENT, {}};
  if (item == "/") return {EBUSY, {}};
  const auto [parentPath, name] = wb::splitParentAndName(item);
  if (name == "." || name == "..") return {EINVAL, {}};

  // The parent is reached as the path says, links included; only the item
  // itself is never followed.
  const int parentFd = ::open(parentPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return {errno, {}};
  const SharedFd parent = share(parentFd);
  return removeEntry(parent, name, item, parentFd);
}

WbTreeRemover::Outcome WbTreeRemover::removeEntryAt(int directoryFd, std::string_view name,
                                                    std::string_view path, int mountFd) {
  const std::string entry(name);
  if (entry.empty() || entry == "." || entry == ".." || entry.find('/') != std::string::npos) {
    return {EINVAL, {}};
  }
  // The walk shares its parent with the threads that remove beneath it, so
  // it holds a descriptor of its own.
  const int parentFd = ::fcntl(directoryFd, F_DUPFD_CLOEXEC, 0);
  if (parentFd < 0) return {errno, {}};
  const SharedFd parent = share(parentFd);
  return removeEntry(parent, entry, std::string(path), mountFd);
}

int WbTreeRemover::sameMount(int fd, int otherFd, bool* same) {
  Inspected one;
  Inspected other;
  if (const int error = inspect(fd, &one)) return error;
  if (const int error = inspect(otherFd, &other)) return error;
  *same = one.mount == other.mount;
  return 0;
}

WbTreeRemover::Outcome WbTreeRemover::removeEntry(const std::shared_ptr<const wb::UniqueFd>& parent,
                                                  const std::string& name, const std::string& item,
                                                  int mountFd) {
  const int parentFd = parent->get();
  FileCount removed(client_);
  if (int result = 0; removedAsFile(client_, parentFd, name, removed, &result)) return {result, {}};
  // Everything removed must be on the mount that the caller names (the
  // directory that holds the item, or the top of the store it is in): a
  // data directory that is a mount point of its own is emptied, but a mount
  // inside it, at any depth, is not.
  Inspected holder;
  if (const int error = inspect(mountFd, &holder)) return {error, {}};

  std::optional<std::string> mountPoint;
  const auto answer = [&](int error) -> Outcome {
    if (error != 0 && mountPoint) return {EXDEV, *mountPoint};
    return {error, {}};
  };
  std::optional<Identity> root;
  int lastError = 0;
  for (int pass = 0; pass < kPasses; ++pass) {
    RootLook look = lookAtRoot(client_, parentFd, name, root, holder.mount, removed);
    if (look.isMountPoint) return {EXDEV, item};
    if (!look.directory) return answer(look.error);
    root = look.identity;

    // Only a directory needs the walk's limits, which ask the system for its
    // descriptor limit.
    Shared shared(client_);
    shared.mount = holder.mount;
    try {
      if (Pool::removeTree(shared,
                           Subtree{parent, name, look.identity, std::move(look.directory), {}},
                           pass == 0)) {
        return {0, {}};
      }
    } catch (const std::bad_alloc&) {
      return answer(ENOMEM);
    }
    if (wb::stopRequested()) return {ECANCELED, {}};
    if (shared.mountPoint && !mountPoint) mountPoint = item + "/" + *shared.mountPoint;
    lastError = shared.firstError.load();
    if (!shared.needsAnotherPass) break;
  }
  return answer(lastError ? lastError : ENOTEMPTY);
}
