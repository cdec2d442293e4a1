// The system log's channel on Linux: a datagram socket connected to
// /dev/log, or to the socket that $JRN_SOCKET names (for tests).
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "journal/JournalChannel.h"

#include "base/WbFileIO.h"
#include "base/WbUniqueFd.h"

namespace jrn_platform {

class Channel {
 public:
  explicit Channel(wb::UniqueFd socket) : socket_(std::move(socket)) {}
  int fd() const { return socket_.get(); }

 private:
  wb::UniqueFd socket_;
};

void ChannelCloser::operator()(Channel* channel) const { std::unique_ptr<Channel> owned(channel); }

UniqueChannel openChannel() {
  const char* named = std::getenv("JRN_SOCKET");
  const std::string path = named != nullptr && *named != '\0' ? named : "/dev/log";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return {};
  std::memcpy(address.sun_path, path.data(), path.size());
  wb::UniqueFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return {};
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return {};
  }
  return UniqueChannel(std::make_unique<Channel>(std::move(fd)).release());
}

bool deliver(Channel& channel, std::string_view record) {
  // A log reader that has stalled (its queue full) must not stall the host
  // with it: such a message is not delivered (EAGAIN, ENOBUFS) and goes to
  // standard error instead.
  ssize_t sent;
  do {
    sent = send(channel.fd(), record.data(), record.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(record.size());
}

void writeStandardError(std::string_view line) noexcept { (void)wb::writeAll(STDERR_FILENO, line); }

bool standardErrorIsATerminal() { return isatty(STDERR_FILENO) != 0; }

std::tm localTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

long processId() { return static_cast<long>(getpid()); }

}  // namespace jrn_platform
