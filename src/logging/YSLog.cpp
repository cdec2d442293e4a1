#include "logging/YSLog.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/WbException.h"
#include "base/WbPrintf.h"
#include "base/platform/WbStandardStreams.h"
#include "journal/jrn.h"
#include "logging/YSLogSeams.h"

namespace {
struct FreeDeleter {
  void operator()(char* buffer) const { std::free(buffer); }
};
using HeapText = std::unique_ptr<char, FreeDeleter>;

HeapText allocateText(std::size_t size) {
  // An unset function object is false, so malloc serves until a replacement is assigned.
  const auto& allocate = YSCurrentLogSeams().allocate;
  return HeapText(static_cast<char*>(allocate ? allocate(size) : std::malloc(size)));
}

struct ClientCloser {
  void operator()(jrn_client_s* client) const { jrn_close(client); }
};
struct MessageFreer {
  void operator()(jrn_msg_s* message) const { jrn_free(message); }
};

constexpr int kNoticeLevel = 5;
}  // namespace

YSLogSeams& YSCurrentLogSeams() {
  // Built on first call, so it is ready even for code that runs during static initialisation.
  static YSLogSeams seams;
  return seams;
}

void YSL_LogNSv(const WbString& format, std::span<const WbFormatArg> arguments) noexcept {
  try {
    const WbString formatted = WbString::displayStringWithFormatArguments(format, arguments);
    const std::size_t size = formatted.maximumLengthOfBytesUsingEncoding(WbUTF8StringEncoding) + 1;
    const HeapText bytes = allocateText(size);
    if (!bytes) {
      WbAssertionHandler::currentHandler().handleFailureInFunction(
          "YSL_LogNS", "YSLog", 23, "formattedStringBytes NULL in %s", "YSL_LogNS");
    }
    std::size_t used = 0;
    // Lossy: a report about an argument that has no UTF-8 form would
    // otherwise end at that argument and lose the rest of the report.
    formatted.getBytes(bytes.get(), size - 1, &used, WbUTF8StringEncoding,
                       WbStringEncodingConversionAllowLossy, WbRange{0, formatted.length()},
                       nullptr);
    bytes.get()[used] = '\0';
    YSL_LogUTF8(bytes.get());
  } catch (...) {
    YSL_LogUTF8("YSL_LogNS failed");
  }
}

void YSL_LogFormat(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  YSL_LogFormatV(format, arguments);
  va_end(arguments);
}

void YSL_LogFormatV(const char* format, va_list arguments) {
  const std::string text = wb::formatPrintf(format, arguments);
  if (text.empty()) return;
  YSL_LogString(WbString(std::string_view(text)));
}

void YSL_LogString(const WbString& string) {
  const std::size_t bound = string.maximumLengthOfBytesUsingEncoding(WbUTF8StringEncoding);
  if (bound == 0) return;
  const HeapText bytes = allocateText(bound + 1);
  if (!bytes) return;
  std::size_t used = 0;
  string.getBytes(bytes.get(), bound, &used, WbUTF8StringEncoding, 0, WbRange{0, string.length()},
                  nullptr);
  // The conversion here is not lossy; when it yields no bytes, nothing is logged rather than an
  // empty entry.
  if (used == 0) return;
  bytes.get()[used] = '\0';
  YSL_LogUTF8(bytes.get());
}

void YSL_LogUTF8(const char* text) noexcept {
  try {
    const std::unique_ptr<jrn_client_s, ClientCloser> client(jrn_open(nullptr, "YSLog", 0));
    const std::unique_ptr<jrn_msg_s, MessageFreer> message(jrn_new(JRN_TYPE_MSG));
    jrn_log(client.get(), message.get(), kNoticeLevel, "%s", text);
  } catch (...) {
    // No memory left for the system log's client or datagram: the text goes
    // to standard error as the system log's mirror writes it, through
    // writes that need none.
    (void)wb::writeToStandardError("YSLog: ");
    (void)wb::writeToStandardError(text != nullptr ? text : "");
    (void)wb::writeToStandardError("\n");
  }
}
