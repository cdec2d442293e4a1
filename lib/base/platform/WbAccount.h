#pragma once

#include <cstdint>

#include "base/WbExport.h"
#include "base/WbString.h"

// Who owns an item or runs the process, as the platform tells accounts
// apart: a POSIX uid here. Only the platform layer makes one from a number
// the system gave it.
class WbAccountID {
 public:
  constexpr explicit WbAccountID(std::uint64_t number) : number_(number) {}
  [[nodiscard]] constexpr std::uint64_t number() const { return number_; }
  friend constexpr bool operator==(WbAccountID, WbAccountID) = default;

 private:
  std::uint64_t number_;
};

// The account the process acts as (the effective uid).
WB_EXPORT WbAccountID WbThisAccountID();
// The account's login name, else its number in decimal.
WB_EXPORT WbString WbAccountNameForID(WbAccountID account);
// Whether an item of this owner is the running account's own. Accounts are
// told apart by name, since two uids may share one; the running account's
// own id has its name by definition, so only another id has names looked up.
WB_EXPORT bool WbIsThisAccount(WbAccountID owner);
