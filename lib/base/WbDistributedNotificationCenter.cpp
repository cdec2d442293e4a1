#include "base/WbDistributedNotificationCenter.h"

#include <systemd/sd-bus.h>

#include <memory>
#include <string>

namespace {

constexpr const char* kObjectPath = "/org/corvane/DistributedNotifications";
constexpr const char* kInterface = "org.corvane.DistributedNotifications";
constexpr const char* kMember = "Posted";

struct BusCloser {
  // Flushes what was queued before the connection goes away.
  void operator()(sd_bus* bus) const noexcept { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;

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
  sd_bus_flush(bus.get());
}

WbString WbDistributedNotificationCenter::className() const {
  return "WbDistributedNotificationCenter";
}
