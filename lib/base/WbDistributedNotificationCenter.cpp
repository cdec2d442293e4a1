#include "base/WbDistributedNotificationCenter.h"

#include <systemd/sd-bus.h>

#include <time.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

constexpr const char* kObjectPath = "/org/corvane/DistributedNotifications";
constexpr const char* kInterface = "org.corvane.DistributedNotifications";
constexpr const char* kMember = "Posted";

// A bus that accepts the connection but never answers must not hold the
// caller: what is not written by then is dropped.
constexpr std::uint64_t kDeliveryLimitUsec = 2'000'000;

struct BusCloser {
  void operator()(sd_bus* bus) const noexcept { sd_bus_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;

std::uint64_t monotonicUsec() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1'000;
}

// sd_bus_flush would wait without limit for the authentication to finish.
void writeQueued(sd_bus* bus) {
  const std::uint64_t deadline = monotonicUsec() + kDeliveryLimitUsec;
  while (true) {
    std::uint64_t queued = 0;
    if (sd_bus_get_n_queued_write(bus, &queued) < 0 || queued == 0) return;
    const int processed = sd_bus_process(bus, nullptr);
    if (processed < 0) return;
    if (processed > 0) continue;
    const std::uint64_t now = monotonicUsec();
    if (now >= deadline || sd_bus_wait(bus, deadline - now) < 0) return;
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
  sd_bus* raw = nullptr;
  if (sd_bus_open_user(&raw) < 0) return;
  Bus bus(raw);
  // D-Bus strings must be valid UTF-8.
  const std::string nameText = name.utf8Lossy();
  const std::string objectText = object ? object->utf8Lossy() : std::string();
  if (sd_bus_emit_signal(bus.get(), kObjectPath, kInterface, kMember, "ss", nameText.c_str(),
                         objectText.c_str()) < 0) {
    return;
  }
  writeQueued(bus.get());
}

WbString WbDistributedNotificationCenter::className() const {
  return "WbDistributedNotificationCenter";
}
