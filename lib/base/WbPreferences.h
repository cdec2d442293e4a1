#pragma once

#include "base/WbObject.h"
#include "base/WbString.h"

// Application preferences: the JSON object in
// $XDG_CONFIG_HOME/<application>/preferences.json. A missing, unreadable or
// malformed file means every key is absent.
// kKfPreferencesCurrentApplication stands for the application this process
// runs, as WbProcessInfo's processName names it.
WB_EXPORT extern const WbString kKfPreferencesCurrentApplication;

// The key's value when it holds JSON true or false, else false; tells through
// keyExistsAndHasValidFormat whether it did.
WB_EXPORT bool KfPreferencesGetAppBooleanValue(const WbString& key, const WbString& applicationID,
                                               bool* keyExistsAndHasValidFormat);

class WB_EXPORT WbUserDefaults : public WbObject {
 public:
  static WbUserDefaults& standardUserDefaults();
  ~WbUserDefaults() override;
  // False when absent or not a boolean.
  bool boolForKey(const WbString& key);
  WbString className() const override;
};
