// The system log client on Windows. The Windows event log is not written
// yet: a message goes to the mailslot that $JRN_SOCKET names
// (\\.\mailslot\<name>, a datagram channel like the syslog socket, for a
// log forwarder or a test to read), in the same format as on Linux, and to
// standard error as "TAG: text" when no mailslot took it or standard error
// is a console. A failure of the host is never silent.
#include <windows.h>

#include <ctime>
#include <memory>
#include <string_view>

#include "journal/JournalChannel.h"

namespace jrn_platform {

class Channel {
 public:
  explicit Channel(HANDLE slot) : slot_(slot) {}
  ~Channel() { CloseHandle(slot_); }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  HANDLE handle() const { return slot_; }

 private:
  HANDLE slot_;
};

void ChannelCloser::operator()(Channel* channel) const { std::unique_ptr<Channel> owned(channel); }

// None when the variable is unset or nothing reads at that name.
UniqueChannel openChannel() {
  const wchar_t* name = _wgetenv(L"JRN_SOCKET");
  if (name == nullptr || *name == L'\0') return {};
  const HANDLE slot = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (slot == INVALID_HANDLE_VALUE) return {};
  return UniqueChannel(std::make_unique<Channel>(slot).release());
}

bool deliver(Channel& channel, std::string_view record) {
  // A mailslot write never waits for its reader.
  DWORD written = 0;
  return WriteFile(channel.handle(), record.data(), static_cast<DWORD>(record.size()), &written,
                   nullptr) &&
         written == record.size();
}

void writeStandardError(std::string_view line) noexcept {
  // One write, so that the lines of two processes sharing the stream do not
  // interleave.
  DWORD written = 0;
  (void)WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()),
                  &written, nullptr);
}

bool standardErrorIsATerminal() {
  return GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_CHAR;
}

std::tm localTimeNow() {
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

long processId() { return static_cast<long>(GetCurrentProcessId()); }

}  // namespace jrn_platform
