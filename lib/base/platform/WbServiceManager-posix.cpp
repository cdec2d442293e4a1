#include "base/platform/WbServiceManager.h"

#include <systemd/sd-daemon.h>

#include <cstdlib>

#include "base/platform/WbSharedLibrary.h"

namespace {

using SdNotify = decltype(&::sd_notify);

// Opened on the first message, as the notifications open it: a run that
// has nothing to tell, or no one to tell it to, never maps the library.
SdNotify sdNotify() {
  static const SdNotify function = []() -> SdNotify {
    // Never unloaded: the handle lives as long as the process.
    wb::SharedLibrary* handle = wb::openSharedLibrary("libsystemd.so.0");
    if (!handle) return nullptr;
    return reinterpret_cast<SdNotify>(wb::sharedLibrarySymbol(handle, "sd_notify"));
  }();
  return function;
}

}  // namespace

namespace wb {

bool serviceManagerListens() noexcept {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  return socket != nullptr && *socket != '\0';
}

bool notifyServiceManager(const std::string& assignments) noexcept {
  if (!serviceManagerListens()) return false;
  const SdNotify notify = sdNotify();
  return notify != nullptr && notify(0, assignments.c_str()) > 0;
}

}  // namespace wb
