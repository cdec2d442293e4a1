#pragma once

#include <array>
#include <cstdarg>
#include <span>

#include "base/WbFormatArg.h"
#include "base/WbString.h"

// The host's failures go to the system log, one message each, at level 5
// under the facility "YSLog", always as the argument of "%s". YSL_LogNS
// escapes the text of its arguments for display (wb::displayEscaped);
// callers of YSL_LogFormat escape what they pass themselves.
void YSL_LogNSv(const WbString& format, std::span<const WbFormatArg> arguments) noexcept;

// Never throws: when the system log's client cannot be made (no memory
// left), the text goes to standard error.
void YSL_LogUTF8(const char* text) noexcept;

template <typename... Args>
void YSL_LogNS(const WbString& format, const Args&... args) noexcept {
  try {
    const std::array<WbFormatArg, sizeof...(Args)> list{WbFormatArg(args)...};
    YSL_LogNSv(format, list);
  } catch (...) {
    YSL_LogUTF8("YSL_LogNS failed");
  }
}

void YSL_LogFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
void YSL_LogFormatV(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));
void YSL_LogString(const WbString& string);
