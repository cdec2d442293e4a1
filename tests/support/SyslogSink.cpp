/*
 * Receives log datagrams on a Unix socket that the environment points to, and puts the variable
 * back at the end. Senders queue datagrams in the kernel; take() drains that queue without
 * waiting, takeTexts() also strips the headers, and fill() stuffs the queue to imitate a stalled
 * reader.
 */
#include "support/SyslogSink.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace testing_support {

SyslogSink::SyslogSink() : path_(directory_ / "log.sock") {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The comparison leaves one byte for the terminating NUL, which the zeroed address supplies:
  // where sun_path has 108 bytes, 107 characters is the longest path.
  if (path_.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
  std::memcpy(address.sun_path, path_.c_str(), path_.size());
  // Non-blocking, so that take() ends on an empty queue instead of hanging.
  fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) throw std::runtime_error("socket failed");
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    throw std::runtime_error(std::string("bind failed: ") + std::strerror(errno));
  }
  if (const char* saved = std::getenv("JRN_SOCKET")) {
    savedSocket_ = saved;
    // Kept apart from the text so that a variable set to an empty string is restored as such, not
    // removed.
    hadSavedSocket_ = true;
  }
  ::setenv("JRN_SOCKET", path_.c_str(), 1);
}

SyslogSink::~SyslogSink() {
  if (hadSavedSocket_) {
    ::setenv("JRN_SOCKET", savedSocket_.c_str(), 1);
  } else {
    ::unsetenv("JRN_SOCKET");
  }
  ::close(fd_);
}

std::vector<std::string> SyslogSink::take() {
  std::vector<std::string> datagrams;
  // One MiB for each datagram; recv cuts off anything beyond that.
  std::string buffer(1 << 20, '\0');
  for (;;) {
    const ssize_t size = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (size < 0 && errno == EINTR) continue;
    // Only a negative result ends the loop, so an empty datagram is kept as an empty string.
    if (size < 0) break;
    datagrams.emplace_back(buffer.data(), static_cast<std::size_t>(size));
  }
  return datagrams;
}

std::vector<std::string> SyslogSink::takeTexts() {
  std::vector<std::string> texts;
  for (const std::string& datagram : take()) texts.push_back(textOf(datagram));
  return texts;
}

void SyslogSink::fill() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path_.c_str(), path_.size());
  // The kernel bounds both the reader's queue and each sender's buffer. Only
  // a fresh sender that cannot send its first datagram shows that the queue
  // itself is full.
  for (int senders = 0; senders < 1024; ++senders) {
    wb::UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd ||
        ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error(std::string("cannot reach the sink: ") + std::strerror(errno));
    int sent = 0;
    while (::send(fd.get(), "x", 1, 0) == 1) ++sent;
    // EAGAIN is the expected stop, a full buffer or queue; other errors mean that the send itself
    // failed.
    if (errno != EAGAIN) throw std::runtime_error(std::string("send: ") + std::strerror(errno));
    fillers_.push_back(std::move(fd));
    if (sent == 0) return;
  }
  throw std::runtime_error("the sink's queue never filled");
}

std::string SyslogSink::textOf(const std::string& datagram) {
  // In "app[12]: hello" the mark is found at 6, and skipping its three characters starts the text
  // at 9, "hello".
  const std::size_t header = datagram.find("]: ");
  return header == std::string::npos ? datagram : datagram.substr(header + 3);
}

}  // namespace testing_support
