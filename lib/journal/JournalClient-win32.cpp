// The system log client on Windows, first stage: the Windows event log is
// not written yet, so every message goes where a Linux message goes when
// its socket cannot be reached: to standard error as "TAG: text". jrn_log
// says so by answering -1 (not delivered to a system log).
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "base/WbPrintf.h"
#include "journal/jrn.h"

struct jrn_msg_s {
  std::uint32_t type = JRN_TYPE_MSG;
};

struct jrn_client_s {
  std::string tag;
};

namespace {
void writeToStandardError(std::string_view tag, std::string_view text) {
  std::string line;
  if (!tag.empty()) {
    line += tag;
    line += ": ";
  }
  line += text;
  if (line.empty() || line.back() != '\n') line += '\n';
  // One write, so that the lines of two processes sharing the stream do not
  // interleave; a failed write has nowhere else to go.
  DWORD written = 0;
  (void)WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()),
                  &written, nullptr);
}
}  // namespace

jrn_client_t jrn_open(const char* ident, const char* facility, std::uint32_t /*options*/) {
  auto client = std::make_unique<jrn_client_s>();
  if (ident != nullptr) {
    client->tag = ident;
  } else if (facility != nullptr) {
    client->tag = facility;
  }
  return client.release();
}

jrn_msg_t jrn_new(std::uint32_t type) {
  auto message = std::make_unique<jrn_msg_s>();
  message->type = type;
  return message.release();
}

int jrn_log(jrn_client_t client, jrn_msg_t /*message*/, int /*level*/, const char* format, ...) {
  if (format == nullptr) return -1;
  va_list arguments;
  va_start(arguments, format);
  const std::string text = wb::formatPrintf(format, arguments);
  va_end(arguments);
  writeToStandardError(client != nullptr ? std::string_view(client->tag) : std::string_view(),
                       text);
  return -1;
}

void jrn_free(jrn_msg_t message) { std::unique_ptr<jrn_msg_s> owned(message); }

void jrn_close(jrn_client_t client) { std::unique_ptr<jrn_client_s> owned(client); }
