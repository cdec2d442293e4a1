#pragma once

#include <cstddef>
#include <optional>

#include "base/WbObject.h"
#include "base/WbString.h"

// Application preferences: the JSON object in
// $XDG_CONFIG_HOME/<application>/preferences.json. A missing, unreadable or
// malformed file means every key is absent, and so does a file larger than
// kKfPreferencesMaximumFileSize, of which no more than that is ever read.
// kKfPreferencesCurrentApplication stands for the application this process
// runs, as WbProcessInfo's processName names it.
WB_EXPORT extern const WbString kKfPreferencesCurrentApplication;

inline constexpr std::size_t kKfPreferencesMaximumFileSize = std::size_t{1} << 20;

// The path of a preferences file passed over for its size, the first time it
// is asked for after that; nothing before, and nothing ever again, so that a
// process tells of it once.
WB_EXPORT std::optional<WbString> KfPreferencesTakeOversizedFile();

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
