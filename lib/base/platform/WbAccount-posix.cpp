#include <unistd.h>

#include "base/WbProcessInfo.h"
#include "base/platform/WbAccount.h"

WbAccountID WbThisAccountID() { return WbAccountID(::geteuid()); }

WbString WbAccountNameForID(WbAccountID account) {
  return WbAccountNameForUID(static_cast<unsigned>(account.number()));
}

bool WbIsThisAccount(WbAccountID owner) {
  return owner == WbThisAccountID() || WbAccountNameForID(owner).isEqualToString(WbUserName());
}
