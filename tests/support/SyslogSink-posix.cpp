/*
 * Receives log datagrams on a socket in a temporary directory and points JRN_SOCKET at it until
 * destruction, when the earlier setting returns. take empties the queue without waiting, and fill
 * stuffs it through extra senders, which Channel keeps open as long as the sink lives.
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

#include "base/WbUniqueFd.h"
#include "support/TempDir.h"

namespace testing_support {

struct SyslogSink::Channel {
  TempDir directory;
  int fd = -1;
  std::vector<wb::UniqueFd> fillers;
  std::string savedSocket;
  bool hadSavedSocket = false;
};

SyslogSink::SyslogSink()
    : channel_(std::make_unique<Channel>()), path_(channel_->directory / "log.sock") {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The >= leaves room for the terminating zero, which the zeroed address already supplies: a
  // 108-byte sun_path takes 107 characters.
  if (path_.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
  std::memcpy(address.sun_path, path_.c_str(), path_.size());
  channel_->fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (channel_->fd < 0) throw std::runtime_error("socket failed");
  // A throwing constructor gets no destructor call, so the descriptor is closed by hand.
  if (::bind(channel_->fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(channel_->fd);
    throw std::runtime_error(std::string("bind failed: ") + std::strerror(errno));
  }
  if (const char* saved = std::getenv("JRN_SOCKET")) {
    channel_->savedSocket = saved;
    // Tells a variable that was set but empty from one that was not set.
    channel_->hadSavedSocket = true;
  }
  ::setenv("JRN_SOCKET", path_.c_str(), 1);
}

SyslogSink::~SyslogSink() {
  if (channel_->hadSavedSocket) {
    ::setenv("JRN_SOCKET", channel_->savedSocket.c_str(), 1);
  } else {
    ::unsetenv("JRN_SOCKET");
  }
  ::close(channel_->fd);
}

std::vector<std::string> SyslogSink::take() {
  std::vector<std::string> datagrams;
  // recv cuts a datagram to the buffer, so anything beyond 1048576 bytes is lost.
  std::string buffer(1 << 20, '\0');
  for (;;) {
    const ssize_t size = ::recv(channel_->fd, buffer.data(), buffer.size(), 0);
    if (size < 0 && errno == EINTR) continue;
    // The socket doesn't block, so an empty queue ends the loop with an error. A size of 0 is an
    // empty datagram and is kept.
    if (size < 0) break;
    datagrams.emplace_back(buffer.data(), static_cast<std::size_t>(size));
  }
  return datagrams;
}

// The one-byte "x" datagrams stay queued, so the next take() returns them too.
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
    if (errno != EAGAIN) throw std::runtime_error(std::string("send: ") + std::strerror(errno));
    channel_->fillers.push_back(std::move(fd));
    if (sent == 0) return;
  }
  throw std::runtime_error("the sink's queue never filled");
}

}  // namespace testing_support
