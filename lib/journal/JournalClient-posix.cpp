#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "journal/JournalRecord.h"
#include "journal/jrn.h"

#include "base/WbFileIO.h"
#include "base/WbPrintf.h"
#include "base/WbUniqueFd.h"

struct jrn_msg_s {
  std::uint32_t type = JRN_TYPE_MSG;
};

namespace {

constexpr std::string_view kDefaultSocket = "/dev/log";

std::string socketPath() {
  const char* path = std::getenv("JRN_SOCKET");
  return path != nullptr && *path != '\0' ? std::string(path) : std::string(kDefaultSocket);
}

// A connected datagram socket; none when nothing listens at the path.
wb::UniqueFd connectToLog(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return {};
  std::memcpy(address.sun_path, path.data(), path.size());
  wb::UniqueFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return {};
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return {};
  return fd;
}

void mirrorToStandardError(std::string_view tag, std::string_view text) {
  std::string line;
  if (!tag.empty()) {
    line += tag;
    line += ": ";
  }
  line += text;
  if (line.empty() || line.back() != '\n') line += '\n';
  // Standard error is the last resort: a failed write has nowhere to go.
  (void)wb::writeAll(STDERR_FILENO, line);
}

}  // namespace

struct jrn_client_s {
  std::string tag;
  wb::UniqueFd socket;
};

jrn_client_t jrn_open(const char* ident, const char* facility, std::uint32_t /*options*/) {
  auto client = std::make_unique<jrn_client_s>();
  if (ident != nullptr) {
    client->tag = ident;
  } else if (facility != nullptr) {
    client->tag = facility;
  }
  client->socket = connectToLog(socketPath());
  return client.release();
}

jrn_msg_t jrn_new(std::uint32_t type) {
  auto message = std::make_unique<jrn_msg_s>();
  message->type = type;
  return message.release();
}

int jrn_log(jrn_client_t client, jrn_msg_t /*message*/, int level, const char* format, ...) {
  if (format == nullptr) return -1;
  va_list arguments;
  va_start(arguments, format);
  const std::string text = wb::formatPrintf(format, arguments);
  va_end(arguments);

  if (client == nullptr) {
    mirrorToStandardError({}, text);
    return -1;
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string datagram = jrnRecord(client->tag, level, text, local, getpid());

  bool delivered = false;
  if (client->socket.get() >= 0) {
    // A log reader that has stalled (its queue full) must not stall the
    // host with it: such a message is not delivered (EAGAIN, ENOBUFS) and
    // goes to standard error instead.
    ssize_t sent;
    do {
      sent =
          send(client->socket.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    delivered = sent == static_cast<ssize_t>(datagram.size());
  }
  // A failure of the host must never go unseen, and someone at a terminal
  // expects to see it there.
  if (!delivered || isatty(STDERR_FILENO)) mirrorToStandardError(client->tag, text);
  return delivered ? 0 : -1;
}

void jrn_free(jrn_msg_t message) { std::unique_ptr<jrn_msg_s> owned(message); }

void jrn_close(jrn_client_t client) { std::unique_ptr<jrn_client_s> owned(client); }
