#pragma once

#include <optional>
#include <string>

#include "base/WbObject.h"
#include "base/WbString.h"

class WB_EXPORT WbProcessInfo : public WbObject {
 public:
  static WbProcessInfo& processInfo();
  ~WbProcessInfo() override;

  // The application's name, under which its preferences are kept: the name
  // the program was started by, unless the program has set its own.
  const WbString& processName();
  void setProcessName(const WbString& name);
  // Unique per call and per process: letters, digits and '-'.
  WbString globallyUniqueString();
  WbString className() const override;

 private:
  WbProcessInfo();
  std::optional<WbString> processName_;
  unsigned long counter_ = 0;
};

// Login name of the effective user, else its decimal uid.
WB_EXPORT WbString WbUserName();
// Login name for a uid, else its decimal form.
WB_EXPORT WbString WbAccountNameForUID(unsigned uid);

namespace wb {
// $HOME when set, else the effective user's home directory from the password
// database; empty when neither names one.
WB_EXPORT std::string homeDirectory();
}  // namespace wb
