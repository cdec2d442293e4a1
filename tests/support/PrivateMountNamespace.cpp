/*
 * Runs a test body in a forked child with its own mount namespace and brings its string map back
 * over a pipe. runChild detaches the mounts, calls the body and writes one tagged answer; the
 * parent reads to end of file, reaps the child and then turns the tag into a map, an empty
 * optional or an exception.
 */
#include "support/PrivateMountNamespace.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <stdexcept>
#include <string_view>

namespace testing_support {

namespace {

// The child's answer on the pipe: a tag, then NUL-separated keys and values.
constexpr char kNotPermitted = 'N';
constexpr char kReport = 'R';
constexpr char kFailed = 'E';  // then the exception's message

// A report {a: 1} becomes the bytes R, a, NUL, 1, NUL. Keys and values must not contain NUL
// themselves, or decode would split them in the wrong place.
std::string encode(const MountReport& report) {
  std::string bytes(1, kReport);
  for (const auto& [key, value] : report) {
    bytes += key;
    bytes += '\0';
    bytes += value;
    bytes += '\0';
  }
  return bytes;
}

MountReport decode(std::string_view bytes) {
  MountReport report;
  while (!bytes.empty()) {
    const auto keyEnd = bytes.find('\0');
    const auto valueEnd = bytes.find('\0', keyEnd + 1);
    if (keyEnd == std::string_view::npos || valueEnd == std::string_view::npos) {
      throw std::runtime_error("truncated report from the mount namespace");
    }
    report.emplace(bytes.substr(0, keyEnd), bytes.substr(keyEnd + 1, valueEnd - keyEnd - 1));
    bytes.remove_prefix(valueEnd + 1);
  }
  return report;
}

void writeAllOrExit(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // The non-zero status makes the parent throw even if part of the answer got through.
    if (written <= 0) ::_exit(3);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Leaves through _exit, so the child neither runs the test process's exit handlers nor flushes
// stdio buffers copied by the fork.
[[noreturn]] void runChild(int reportFd, const std::function<std::optional<MountReport>()>& body) {
  // A new namespace inherits the propagation of its mounts, so on a shared root the unshare alone
  // would still let mounts spread back.
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    writeAllOrExit(reportFd, std::string(1, kNotPermitted));
    ::_exit(0);
  }
  try {
    const std::optional<MountReport> report = body();
    writeAllOrExit(reportFd, report ? encode(*report) : std::string(1, kNotPermitted));
  } catch (const std::exception& exception) {
    writeAllOrExit(reportFd, std::string(1, kFailed) + exception.what());
  }
  ::_exit(0);
}

}  // namespace

std::optional<MountReport> inPrivateMountNamespace(
    const std::function<std::optional<MountReport>()>& body) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::close(fds[0]);
    runChild(fds[1], body);
  }
  ::close(fds[1]);
  std::string bytes;
  char buffer[4096];
  // The pipe is drained before waitpid: a report larger than the pipe's capacity would otherwise
  // block the child while the parent waits for its end.
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (bytes.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("the mount namespace's child ended without a report");
  }
  if (bytes[0] == kFailed) {
    throw std::runtime_error("in the mount namespace: " + bytes.substr(1));
  }
  // A lone R is an empty map, which differs from the empty optional returned for N.
  if (bytes[0] != kReport) return std::nullopt;
  return decode(std::string_view(bytes).substr(1));
}

int bindMount(const std::string& source, const std::string& target) {
  return ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0 ? 0 : errno;
}

int mountTmpfs(const std::string& target) {
  // tmpfs has no backing device, so the first argument is only a label in the mount table.
  return ::mount("storelift-test", target.c_str(), "tmpfs", 0, "mode=0700") == 0 ? 0 : errno;
}

bool mountingRefused(int error) { return error == EPERM || error == EACCES; }

}  // namespace testing_support
