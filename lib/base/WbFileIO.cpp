/*
 * Reads regular files, whole or up to a limit, and writes byte ranges in full. Each reader opens
 * through openRegularFile, which filters the descriptor by type with keepIfRegularFile, and then
 * loops in readToEnd. Failures come back as an empty result or false, with the cause in errno.
 */
#include "base/WbFileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

std::optional<std::string> readToEnd(int fd, std::size_t limit) {
  std::string bytes;
  char buffer[65536];
  while (bytes.size() < limit) {
    // Capping the request keeps the result within the limit: for 100000 bytes, a full first read
    // of 65536 leaves at most 34464 for the next. A limit of 0 reads nothing and gives an empty
    // string.
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - bytes.size()));
    if (n == 0) return bytes;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

wb::UniqueFd openRegularFile(int directoryFd, const std::string& path, bool followLink = true) {
  // O_NONBLOCK keeps a FIFO at the path from blocking the open.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW);
  return wb::keepIfRegularFile(wb::UniqueFd(::openat(directoryFd, path.c_str(), flags)));
}

}  // namespace

namespace wb {

UniqueFd keepIfRegularFile(UniqueFd fd) {
  if (!fd) return fd;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return UniqueFd();
  if (!S_ISREG(st.st_mode)) {
    // Close before setting errno, since closing may change it.
    fd.reset();
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return UniqueFd();
  }
  return fd;
}

std::optional<std::string> readRegularFile(const std::string& path) {
  const UniqueFd fd = openRegularFile(AT_FDCWD, path);
  if (!fd) return std::nullopt;
  return readToEnd(fd.get(), std::string::npos);
}

std::optional<std::string> readRegularFilePrefix(const std::string& path, std::size_t limit,
                                                 bool followLink) {
  const UniqueFd fd = openRegularFile(AT_FDCWD, path, followLink);
  if (!fd) return std::nullopt;
  return readToEnd(fd.get(), limit);
}

std::optional<std::string> readRegularFilePrefixAt(const WbDirectoryHandle& directory,
                                                   std::string_view name, std::size_t limit,
                                                   bool followLink) {
  const std::string entry(name);
  // A slash would let openat walk away from the directory, and a leading one would make it ignore
  // the descriptor altogether.
  if (entry.empty() || entry.find('/') != std::string::npos) {
    errno = EINVAL;
    return std::nullopt;
  }
  if (!directory.isOpen()) {
    errno = directory.openError();
    return std::nullopt;
  }
  const UniqueFd fd = openRegularFile(directory.descriptor(), entry, followLink);
  if (!fd) return std::nullopt;
  return readToEnd(fd.get(), limit);
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // After a short write, the loop goes on with the bytes that are left.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

ParentAndName splitParentAndName(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  // For "/tmp" the text before the slash is empty, so "/" stands in; "a/b/" gives "a/b" and an
  // empty name.
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace wb
