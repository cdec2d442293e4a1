// The system log client on Windows. The Windows event log is not written
// yet: a message goes to the mailslot that $JRN_SOCKET names
// (\\.\mailslot\<name>, a datagram channel like the syslog socket, for a
// log forwarder or a test to read), in the same format as on Linux, and to
// standard error as "TAG: text" when no mailslot took it or standard error
// is a console. A failure of the host is never silent.
#include <windows.h>

#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "base/WbPrintf.h"
#include "journal/JournalRecord.h"
#include "journal/jrn.h"

struct jrn_msg_s {
  std::uint32_t type = JRN_TYPE_MSG;
};

namespace {
struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// None when the variable is unset or nothing reads at that name.
UniqueHandle openMailslot() {
  const wchar_t* name = _wgetenv(L"JRN_SOCKET");
  if (name == nullptr || *name == L'\0') return {};
  const HANDLE slot = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  return UniqueHandle(slot == INVALID_HANDLE_VALUE ? nullptr : slot);
}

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

bool standardErrorIsAConsole() {
  return GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_CHAR;
}

std::tm localTime() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  std::tm local{};
  local.tm_mon = now.wMonth - 1;
  local.tm_mday = now.wDay;
  local.tm_hour = now.wHour;
  local.tm_min = now.wMinute;
  local.tm_sec = now.wSecond;
  return local;
}
}  // namespace

struct jrn_client_s {
  std::string tag;
  UniqueHandle slot;
};

jrn_client_t jrn_open(const char* ident, const char* facility, std::uint32_t /*options*/) {
  auto client = std::make_unique<jrn_client_s>();
  if (ident != nullptr) {
    client->tag = ident;
  } else if (facility != nullptr) {
    client->tag = facility;
  }
  client->slot = openMailslot();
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
    writeToStandardError({}, text);
    return -1;
  }
  bool delivered = false;
  if (client->slot) {
    const std::string record =
        jrnRecord(client->tag, level, text, localTime(), static_cast<long>(GetCurrentProcessId()));
    // A mailslot write never waits for its reader.
    DWORD written = 0;
    delivered = WriteFile(client->slot.get(), record.data(), static_cast<DWORD>(record.size()),
                          &written, nullptr) &&
                written == record.size();
  }
  if (!delivered || standardErrorIsAConsole()) writeToStandardError(client->tag, text);
  return delivered ? 0 : -1;
}

void jrn_free(jrn_msg_t message) { std::unique_ptr<jrn_msg_s> owned(message); }

void jrn_close(jrn_client_t client) { std::unique_ptr<jrn_client_s> owned(client); }
