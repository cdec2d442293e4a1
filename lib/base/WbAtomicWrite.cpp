#include "base/WbAtomicWrite.h"
#include "base/WbFileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "base/WbUniqueFd.h"

namespace {

constexpr std::string_view kTemporaryMarker = ".tmp-";
// Keeps ".<name>.tmp-<pid>-<n>" within NAME_MAX for any target name.
constexpr std::size_t kMaximumNameStem = 200;
constexpr int kNameAttempts = 100;

// Shared by all threads of the process, so with the pid it keeps concurrent writers apart. A
// leftover from an earlier process with the same pid can still collide, which the retry loop
// handles.
std::atomic<unsigned long> temporaryCounter{0};

bool isDecimal(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Unlinks the temporary on every way out unless the rename took it.
class TemporaryFile {
 public:
  // The directory descriptor is borrowed and must stay open until this object is destroyed.
  TemporaryFile(int directoryFd, std::string name)
      : directoryFd_(directoryFd), name_(std::move(name)) {}
  ~TemporaryFile() {
    if (!name_.empty()) {
      // unlinkat may set errno, and the caller should still see the error that made the write
      // fail.
      const int saved = errno;
      ::unlinkat(directoryFd_, name_.c_str(), 0);
      errno = saved;
    }
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& name() const { return name_; }
  void committed() { name_.clear(); }

 private:
  int directoryFd_;
  std::string name_;
};

// The write itself, in an open directory that the caller keeps open.
bool writeInDirectory(int directoryFd, bool directoryReadable, const std::string& name,
                      std::string_view bytes) {
  const std::string stem = "." + name.substr(0, kMaximumNameStem) + std::string(kTemporaryMarker) +
                           std::to_string(::getpid()) + "-";
  wb::UniqueFd fd;
  std::string temporaryName;
  for (int attempt = 0; attempt < kNameAttempts && !fd; ++attempt) {
    temporaryName = stem + std::to_string(temporaryCounter.fetch_add(1));
    fd.reset(::openat(directoryFd, temporaryName.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd && errno != EEXIST) return false;
  }
  if (!fd) return false;
  TemporaryFile temporary(directoryFd, temporaryName);

  if (!wb::writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0) return false;
  if (::renameat(directoryFd, temporary.name().c_str(), directoryFd, name.c_str()) != 0) {
    return false;
  }
  temporary.committed();
  const bool synced = directoryReadable ? ::fsync(directoryFd) == 0 : ::syncfs(fd.get()) == 0;
  return ::close(fd.release()) == 0 && synced;
}

}  // namespace

namespace wb {

bool writeFileAtomically(const std::string& path, std::string_view bytes) {
  const auto [directory, name] = splitParentAndName(path);
  if (name.empty() || name == "." || name == "..") {
    errno = EISDIR;
    return false;
  }
  // A directory that its owner may write and search but not read (mode
  // 0300) can still take the file; it cannot be opened for the fsync, so the
  // file system holding it is synced instead.
  bool directoryReadable = true;
  UniqueFd directoryFd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directoryFd && errno == EACCES) {
    directoryReadable = false;
    directoryFd.reset(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  if (!directoryFd) return false;
  return writeInDirectory(directoryFd.get(), directoryReadable, name, bytes);
}

bool writeFileAtomicallyAt(const WbDirectoryHandle& directory, std::string_view name,
                           std::string_view bytes) {
  const std::string entry(name);
  if (entry.empty() || entry == "." || entry == ".." || entry.find('/') != std::string::npos) {
    errno = entry.find('/') != std::string::npos ? EINVAL : EISDIR;
    return false;
  }
  if (!directory.isOpen()) {
    errno = directory.openError();
    return false;
  }
  return writeInDirectory(directory.descriptor(), true, entry, bytes);
}

bool isAtomicWriteTemporaryOf(std::string_view fileName, std::string_view targetName) {
  const std::string stem =
      "." + std::string(targetName.substr(0, kMaximumNameStem)) + std::string(kTemporaryMarker);
  // Targets that share their first 200 characters share a stem, so a temporary of one matches the
  // other too.
  if (!fileName.starts_with(stem)) return false;
  const std::string_view numbers = fileName.substr(stem.size());
  const auto dash = numbers.find('-');
  if (dash == std::string_view::npos) return false;
  return isDecimal(numbers.substr(0, dash)) && isDecimal(numbers.substr(dash + 1));
}

bool isAtomicWriteTemporary(std::string_view fileName) {
  // ".<name>.tmp-<pid>-<n>" with a non-empty name.
  if (fileName.size() < 2 || fileName.front() != '.') return false;
  // The last marker counts, as the target's own name may contain one. In .a.tmp-12-3 it sits at
  // index 2, the lowest that leaves a character after the dot.
  const auto marker = fileName.rfind(kTemporaryMarker);
  if (marker == std::string_view::npos || marker < 2) return false;
  const std::string_view numbers = fileName.substr(marker + kTemporaryMarker.size());
  const auto dash = numbers.find('-');
  if (dash == std::string_view::npos) return false;
  // The split is at the first dash, so 12-3-4 fails because 3-4 is not all digits.
  return isDecimal(numbers.substr(0, dash)) && isDecimal(numbers.substr(dash + 1));
}

}  // namespace wb
