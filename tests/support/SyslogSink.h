#pragma once

#include <string>
#include <vector>

#include "base/WbUniqueFd.h"
#include "support/TempDir.h"

namespace testing_support {

// A datagram socket bound in a fresh temporary directory that plays the
// system log: while it lives, $JRN_SOCKET names it.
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
  void fill();

 private:
  TempDir directory_;
  std::string path_;
  int fd_ = -1;
  std::vector<wb::UniqueFd> fillers_;
  std::string savedSocket_;
  bool hadSavedSocket_ = false;
};

}  // namespace testing_support
