/*
 * Builds KVRSyncState and KVRClient objects from the members of archived ones and raises
 * WbInvalidArchiveOperationException when a member has the wrong shape. KVRRegisterArchiveClasses
 * hands both decoders to WbKeyedUnarchiver by class name. They depend on each other: decodeClient
 * accepts only list elements that are already KVRSyncState objects, which is what decodeSyncState
 * makes.
 */
#include <limits>

#include "base/WbException.h"
#include "base/WbKeyedUnarchiver.h"
#include "corvane/KVRClient.h"

namespace {

[[noreturn]] void raiseShape(const WbString& where, const char* what) {
  WbException::raise(WbInvalidArchiveOperationException, "%s at %@", what, where);
}

// Null for a missing member and for one of another type alike; a caller that must tell these apart
// looks at the member itself, as decodeClient does for displayName.
std::shared_ptr<const WbString> stringMember(const WbDictionary& members, const WbString& key) {
  return std::dynamic_pointer_cast<const WbString>(members.objectForKey(key));
}

WbRef decodeSyncState(const WbDictionary& members, const WbString& where) {
  const auto dataClass = stringMember(members, "dataClass");
  if (!dataClass) raiseShape(where, "KVRSyncState without a string dataClass");
  const auto mode = std::dynamic_pointer_cast<const WbNumber>(members.objectForKey("syncMode"));
  // A boolean is a WbNumber as well, so it has to be ruled out by name.
  const auto value = mode && !mode->isBoolean() ? mode->exactSignedValue() : std::nullopt;
  // The range is checked before the cast to int below: 2147483648 is refused here, where the cast
  // would change its value.
  if (!value || *value < std::numeric_limits<int>::min() ||
      *value > std::numeric_limits<int>::max()) {
    raiseShape(where, "KVRSyncState without an integer syncMode");
  }
  return std::make_shared<KVRSyncState>(*dataClass, static_cast<int>(*value));
}

WbRef decodeClient(const WbDictionary& members, const WbString& where) {
  const auto clientId = stringMember(members, "clientId");
  if (!clientId) raiseShape(where, "KVRClient without a string clientId");
  WbString displayName;
  // A missing displayName leaves the name empty, and a missing syncStates leaves the list empty;
  // only a present member of the wrong type raises.
  if (const WbRef name = members.objectForKey("displayName")) {
    const auto text = std::dynamic_pointer_cast<const WbString>(name);
    if (!text) raiseShape(where, "KVRClient whose displayName is not a string");
    displayName = *text;
  }
  std::vector<std::shared_ptr<KVRSyncState>> states;
  if (const WbRef list = members.objectForKey("syncStates")) {
    const auto array = std::dynamic_pointer_cast<const WbArray>(list);
    if (!array) raiseShape(where, "KVRClient whose syncStates is not an array");
    for (const WbRef& element : array->objects()) {
      const auto state = std::dynamic_pointer_cast<const KVRSyncState>(element);
      if (!state)
        raiseShape(where, "KVRClient whose syncStates holds something not a KVRSyncState");
      // The client gets state objects of its own. A state listed twice becomes two objects, so
      // setSyncMode on one leaves the other alone.
      states.push_back(std::make_shared<KVRSyncState>(state->dataClass(), state->syncMode()));
    }
  }
  return std::make_shared<KVRClient>(*clientId, std::move(displayName), std::move(states));
}

}  // namespace

// Not at load: registering allocates, and the library's loading has no one
// to report a failure to. Once, on the first call; later calls find it done.
void KVRRegisterArchiveClasses() {
  // If a registration throws, the static stays uninitialised and the next call tries again.
  static const bool registered = [] {
    WbKeyedUnarchiver::setClassDecoder("KVRSyncState", decodeSyncState);
    WbKeyedUnarchiver::setClassDecoder("KVRClient", decodeClient);
    return true;
  }();
  (void)registered;
}
