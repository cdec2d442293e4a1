/*
 * Formats printf-style messages and sends each as one record over the client's channel, with
 * standard error as the fallback. jrn_open and jrn_new return heap objects that the caller owns
 * until jrn_close and jrn_free delete them.
 */
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "journal/JournalChannel.h"
#include "journal/JournalRecord.h"
#include "journal/jrn.h"

#include "base/WbPrintf.h"

struct jrn_msg_s {
  std::uint32_t type = JRN_TYPE_MSG;
};

struct jrn_client_s {
  std::string tag;
  jrn_platform::UniqueChannel channel;
};

namespace {

void mirrorToStandardError(std::string_view tag, std::string_view text) {
  std::string line;
  if (!tag.empty()) {
    line += tag;
    line += ": ";
  }
  line += text;
  // Text already ending in a newline gets no second one; empty text without a tag prints a blank
  // line.
  if (line.empty() || line.back() != '\n') line += '\n';
  jrn_platform::writeStandardError(line);
}

}  // namespace

jrn_client_t jrn_open(const char* ident, const char* facility, std::uint32_t /*options*/) {
  auto client = std::make_unique<jrn_client_s>();
  // Only null falls through to the facility; an empty ident leaves the tag empty.
  if (ident != nullptr) {
    client->tag = ident;
  } else if (facility != nullptr) {
    client->tag = facility;
  }
  // May be empty: the client is still returned, and jrn_log then mirrors its messages.
  client->channel = jrn_platform::openChannel();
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
  bool delivered = false;
  if (client->channel) {
    const std::string record = jrnRecord(client->tag, level, text, jrn_platform::localTimeNow(),
                                         jrn_platform::processId());
    delivered = jrn_platform::deliver(*client->channel, record);
  }
  // A failure of the host must never go unseen, and someone at a terminal
  // expects to see it there.
  if (!delivered || jrn_platform::standardErrorIsATerminal()) {
    mirrorToStandardError(client->tag, text);
  }
  // Reports the channel alone, so text that reached only standard error still gives -1.
  return delivered ? 0 : -1;
}

void jrn_free(jrn_msg_t message) { std::unique_ptr<jrn_msg_s> owned(message); }

// Deleting the client also closes its channel, through ChannelCloser; null does nothing.
void jrn_close(jrn_client_t client) { std::unique_ptr<jrn_client_s> owned(client); }
