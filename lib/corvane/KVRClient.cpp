/*
 * Implements clients and their sync states, which either stand alone or belong to a data manager's
 * load. Loaded clients decode their text and run their pending reads on first use. Setters change
 * the object and then report the new value to owner_ by rowid; with a null owner_ the change stays
 * in the object.
 */
#include "corvane/KVRClient.h"

#include "corvane/KVRLoadOwner.h"
#include "corvane/KVRSqlite.h"

KVRSyncState::KVRSyncState(WbString dataClass, int syncMode)
    : dataClass_(std::move(dataClass)), syncMode_(syncMode) {}

KVRSyncState::~KVRSyncState() = default;

void KVRSyncState::setSyncMode(int mode) {
  syncMode_ = mode;
  // syncMode_ is already set, so the object keeps the new mode even if the owner writes at once
  // and raises.
  if (owner_) owner_->noteSyncModeChange(rowid_, syncMode_);
}

WbString KVRSyncState::description() const {
  return WbString::stringWithFormat("<KVRSyncState %@ mode %ld>", dataClass_,
                                    static_cast<long>(syncMode_));
}

WbString KVRSyncState::className() const { return "KVRSyncState"; }

KVRClient::KVRClient(WbString clientId, WbString displayName,
                     std::vector<std::shared_ptr<KVRSyncState>> syncStates)
    : clientId_(std::move(clientId)),
      displayName_(std::move(displayName)),
      syncStates_(std::move(syncStates)) {}

KVRClient::KVRClient(KVRStoredClientText stored)
    : loaded_(true),
      storedClientId_(stored.clientId),
      storedDisplayName_(stored.displayName),
      idDecoded_(false),
      nameDecoded_(false) {}

KVRClient::~KVRClient() = default;

void KVRClient::readPendingColumns() const { pendingColumns_->load(); }

void KVRClient::decodeStoredText(std::string_view stored, WbString& text, bool& decoded) {
  text = kvr::sql::stringOf(stored);
  decoded = true;
}

bool KVRClient::clientIdHasPrefix(const WbString& prefix) const {
  if (idDecoded_) return clientId_.hasPrefix(prefix);
  const std::u16string_view text = prefix.characters();
  // A UTF-16 unit takes at least one byte in UTF-8, so fewer stored bytes than prefix units rule
  // out a match.
  if (text.size() > storedClientId_.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // From here bytes and units no longer pair up: é is one unit but two bytes. A mismatch before
    // this point has already returned without decoding.
    if (text[i] >= 0x80) return clientId().hasPrefix(prefix);
    if (static_cast<unsigned char>(storedClientId_[i]) != text[i]) return false;
  }
  return true;
}

std::string KVRClient::storedClientId() const {
  // Decided by loaded_, not idDecoded_: even after decoding, the original bytes are what match the
  // row.
  return loaded_ ? std::string(storedClientId_) : kvr::sql::textOf(clientId_);
}

const std::vector<std::shared_ptr<KVRSyncState>>& KVRClient::syncStates() const {
  if (pendingSyncStates_) pendingSyncStates_->load();
  return syncStates_;
}

void KVRClient::_setIdNumber(std::int64_t idNumber) {
  // Read first, so that the stored number read later cannot replace this one.
  if (pendingColumns_) pendingColumns_->load();
  idNumber_ = idNumber;
  if (owner_) owner_->noteIdNumberChange(rowid_, idNumber_);
}

WbString KVRClient::description() const {
  return WbString::stringWithFormat("<KVRClient %@>", clientId());
}

WbString KVRClient::className() const { return "KVRClient"; }
