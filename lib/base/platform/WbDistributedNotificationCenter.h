#pragma once

#include "base/WbCollections.h"
#include "base/WbObject.h"
#include "base/WbString.h"

// Notifications to other processes: a D-Bus signal on the user's session
// bus, path /org/corvane/DistributedNotifications, interface
// org.corvane.DistributedNotifications, member Posted, arguments (name,
// object or ""). Without a session bus a post does nothing.
class WB_EXPORT WbDistributedNotificationCenter : public WbObject {
 public:
  static WbDistributedNotificationCenter& defaultCenter();
  ~WbDistributedNotificationCenter() override;
  void postNotificationName(const WbString& name, const WbString* object,
                            const WbDictionary* userInfo, unsigned options);
  WbString className() const override;
};
