/*
 * Creates a mailslot under a name of its own, points JRN_SOCKET at it, and puts the variable back
 * when the object ends. take() drains the slot one message at a time. The variable belongs to the
 * whole process, so sinks whose lives overlap must end in reverse order of creation.
 */
#include <windows.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "support/SyslogSink.h"

namespace testing_support {

struct SyslogSink::Channel {
  HANDLE slot = INVALID_HANDLE_VALUE;
  std::wstring savedSocket;
  bool hadSavedSocket = false;
};

namespace {
// Widens char by char, which is right for ASCII only; the slot names built here are ASCII.
std::wstring widened(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }
}  // namespace

SyslogSink::SyslogSink() : channel_(std::make_unique<Channel>()) {
  // Unique in the machine: this process, and a count of its sinks.
  static unsigned count = 0;
  path_ = "\\\\.\\mailslot\\storelift-test-" + std::to_string(GetCurrentProcessId()) + "-" +
          std::to_string(++count);
  // Reads never wait: take() answers what has arrived.
  channel_->slot = CreateMailslotW(widened(path_).c_str(), 0, 0, nullptr);
  // Thrown before JRN_SOCKET is touched, since no destructor runs for a constructor that throws.
  if (channel_->slot == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("CreateMailslotW failed with error " + std::to_string(GetLastError()));
  }
  if (const wchar_t* saved = _wgetenv(L"JRN_SOCKET")) {
    channel_->savedSocket = saved;
    channel_->hadSavedSocket = true;
  }
  _wputenv_s(L"JRN_SOCKET", widened(path_).c_str());
}

SyslogSink::~SyslogSink() {
  // An empty value removes the variable.
  _wputenv_s(L"JRN_SOCKET", channel_->hadSavedSocket ? channel_->savedSocket.c_str() : L"");
  CloseHandle(channel_->slot);
}

std::vector<std::string> SyslogSink::take() {
  std::vector<std::string> datagrams;
  for (;;) {
    DWORD next = MAILSLOT_NO_MESSAGE;
    if (!GetMailslotInfo(channel_->slot, nullptr, &next, nullptr, nullptr) ||
        next == MAILSLOT_NO_MESSAGE) {
      break;
    }
    // ReadFile takes one whole message, so the buffer needs exactly the size just reported.
    std::string datagram(next, '\0');
    DWORD read = 0;
    if (!ReadFile(channel_->slot, datagram.data(), next, &read, nullptr)) break;
    datagram.resize(read);
    datagrams.push_back(std::move(datagram));
  }
  return datagrams;
}

}  // namespace testing_support
