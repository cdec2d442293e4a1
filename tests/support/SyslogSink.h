#pragma once

#include <memory>
#include <string>
#include <vector>

namespace testing_support {

// A datagram channel that plays the system log: while it lives, $JRN_SOCKET
// names it. A socket bound in a fresh temporary directory on Linux
// (SyslogSink-posix.cpp), a mailslot of its own on Windows
// (SyslogSink-win32.cpp).
class SyslogSink {
 public:
  SyslogSink();
  ~SyslogSink();
  SyslogSink(const SyslogSink&) = delete;
  SyslogSink& operator=(const SyslogSink&) = delete;

  const std::string& path() const { return path_; }
  // Every datagram that has arrived since the last call, oldest first.
  std::vector<std::string> take();
  // The text of each datagram taken, after its "TAG[pid]: " header.
  std::vector<std::string> takeTexts();

  // The text after the header; the whole datagram when it has none.
  static std::string textOf(const std::string& datagram);

  // Queues datagrams until a sender that has sent nothing yet would block,
  // as a log reader that has stalled leaves its socket. take() empties it.
  // Linux only: a mailslot's queue has no bound to reach.
  void fill();

 private:
  struct Channel;
  std::unique_ptr<Channel> channel_;
  std::string path_;
};

}  // namespace testing_support
