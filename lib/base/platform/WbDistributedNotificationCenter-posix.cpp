#include "base/platform/WbDistributedNotificationCenter.h"

#include <systemd/sd-bus.h>
#include <time.h>

#include <cstdint>
#include <memory>
#include <string>

#include "base/platform/WbSharedLibrary.h"

namespace {

constexpr const char* kObjectPath = "/org/corvane/DistributedNotifications";
constexpr const char* kInterface = "org.corvane.DistributedNotifications";
constexpr const char* kMember = "Posted";

// A bus that accepts the connection but never answers must not hold the
// caller: what is not written by then is dropped.
constexpr std::uint64_t kDeliveryLimitUsec = 2'000'000;

// libsystemd and the five libraries it pulls in are loaded on the first post,
// not with the process: most runs post nothing, and loading them costs about
// half a millisecond of every start.
struct SdBus {
  decltype(&::sd_bus_open_user) open_user = nullptr;
  decltype(&::sd_bus_close_unref) close_unref = nullptr;
  decltype(&::sd_bus_emit_signal) emit_signal = nullptr;
  decltype(&::sd_bus_get_n_queued_write) get_n_queued_write = nullptr;
  decltype(&::sd_bus_process) process = nullptr;
  decltype(&::sd_bus_wait) wait = nullptr;

  static const SdBus* get() {
    static const SdBus library = load();
    return library.open_user ? &library : nullptr;
  }

 private:
  template <typename F>
  static bool bind(wb::SharedLibrary* handle, F& function, const char* name) {
    function = reinterpret_cast<F>(wb::sharedLibrarySymbol(handle, name));
    return function != nullptr;
  }
  static SdBus load() {
    SdBus library;
    // Never unloaded: the handle lives as long as the process.
    wb::SharedLibrary* handle = wb::openSharedLibrary("libsystemd.so.0");
    if (!handle) return library;
    SdBus bound;
    if (bind(handle, bound.open_user, "sd_bus_open_user") &&
        bind(handle, bound.close_unref, "sd_bus_close_unref") &&
        bind(handle, bound.emit_signal, "sd_bus_emit_signal") &&
        bind(handle, bound.get_n_queued_write, "sd_bus_get_n_queued_write") &&
        bind(handle, bound.process, "sd_bus_process") && bind(handle, bound.wait, "sd_bus_wait")) {
      library = bound;
    }
    return library;
  }
};

struct BusCloser {
  const SdBus* sd;
  void operator()(sd_bus* bus) const noexcept { sd->close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;

std::uint64_t monotonicUsec() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1'000;
}

// sd_bus_flush would wait without limit for the authentication to finish.
void writeQueued(const SdBus& sd, sd_bus* bus) {
  const std::uint64_t deadline = monotonicUsec() + kDeliveryLimitUsec;
  while (true) {
    std::uint64_t queued = 0;
    if (sd.get_n_queued_write(bus, &queued) < 0 || queued == 0) return;
    const int processed = sd.process(bus, nullptr);
    if (processed < 0) return;
    if (processed > 0) continue;
    const std::uint64_t now = monotonicUsec();
    if (now >= deadline || sd.wait(bus, deadline - now) < 0) return;
  }
}

}  // namespace

WbDistributedNotificationCenter& WbDistributedNotificationCenter::defaultCenter() {
  static WbDistributedNotificationCenter center;
  return center;
}

WbDistributedNotificationCenter::~WbDistributedNotificationCenter() = default;

void WbDistributedNotificationCenter::postNotificationName(const WbString& name,
                                                           const WbString* object,
                                                           const WbDictionary* /*userInfo*/,
                                                           unsigned /*options*/) {
  // sd-bus never autolaunches a bus: without a reachable session bus this
  // fails at once and the post is dropped, as notifications are advisory.
  const SdBus* sd = SdBus::get();
  if (!sd) return;
  sd_bus* raw = nullptr;
  if (sd->open_user(&raw) < 0) return;
  Bus bus(raw, BusCloser{sd});
  // D-Bus strings must be valid UTF-8.
  const std::string nameText = name.utf8Lossy();
  const std::string objectText = object ? object->utf8Lossy() : std::string();
  if (sd->emit_signal(bus.get(), kObjectPath, kInterface, kMember, "ss", nameText.c_str(),
                      objectText.c_str()) < 0) {
    return;
  }
  writeQueued(*sd, bus.get());
}

WbString WbDistributedNotificationCenter::className() const {
  return "WbDistributedNotificationCenter";
}
