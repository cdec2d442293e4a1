/*
 * Strips the header from the datagrams that take() returns.
 */
#include "support/SyslogSink.h"

namespace testing_support {

std::vector<std::string> SyslogSink::takeTexts() {
  std::vector<std::string> texts;
  for (const std::string& datagram : take()) texts.push_back(textOf(datagram));
  return texts;
}

std::string SyslogSink::textOf(const std::string& datagram) {
  const std::size_t header = datagram.find("]: ");
  // With "tag[7]: hi" the find gives 5, and substr(8) leaves "hi".
  return header == std::string::npos ? datagram : datagram.substr(header + 3);
}

}  // namespace testing_support
