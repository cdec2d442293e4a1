#pragma once

#include <ctime>
#include <memory>
#include <string_view>

// What the system log client needs of its platform: a datagram channel to
// the log reader, standard error as the last resort, and the time and pid
// a record carries.
namespace jrn_platform {

class Channel;
struct ChannelCloser {
  void operator()(Channel* channel) const;
};
using UniqueChannel = std::unique_ptr<Channel, ChannelCloser>;

// None when nothing listens.
UniqueChannel openChannel();
// Whether the whole record went; a reader that has stalled never makes the
// caller wait.
bool deliver(Channel& channel, std::string_view record);
// One write of the whole line; a failed write has nowhere else to go.
void writeStandardError(std::string_view line) noexcept;
bool standardErrorIsATerminal();
std::tm localTimeNow();
long processId();

}  // namespace jrn_platform
