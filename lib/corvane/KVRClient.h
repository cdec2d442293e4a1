#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/WbObject.h"
#include "base/WbString.h"
#include "corvane/KVRExport.h"

// Makes KVRClient and KVRSyncState known to WbKeyedUnarchiver, so that an
// archive's objects of those classes decode to them. Call it before reading
// an archive; calls after the first do nothing.
KVR_EXPORT void KVRRegisterArchiveClasses();

class KVRDataManager;
namespace kvr {
class ClientColumnLoader;
class LoadOwner;
class PendingRead;
class SyncStateLoader;
}  // namespace kvr

class KVR_EXPORT KVRSyncState : public WbObject {
 public:
  KVRSyncState(WbString dataClass, int syncMode);
  ~KVRSyncState() override;
  const WbString& dataClass() const { return dataClass_; }
  int syncMode() const { return syncMode_; }
  // Held back by the owner of its load until its flush.
  void setSyncMode(int mode);
  WbString description() const override;
  WbString className() const override;

 private:
  friend class KVRDataManager;
  friend class kvr::SyncStateLoader;
  WbString dataClass_;
  int syncMode_;
  kvr::LoadOwner* owner_ = nullptr;
  std::int64_t rowid_ = 0;
};

// The bytes of a client's row in the admin database, as a data manager's
// load hands them to the client it makes; they must outlive the client.
struct KVRStoredClientText {
  std::string_view clientId;
  std::string_view displayName;
};

class KVR_EXPORT KVRClient : public WbObject {
 public:
  KVRClient(WbString clientId, WbString displayName,
            std::vector<std::shared_ptr<KVRSyncState>> syncStates);
  // A client as loaded: its text is decoded on first use, since the passes
  // over every client read few of the names, and writes of its own go back
  // with the stored bytes.
  explicit KVRClient(KVRStoredClientText stored);
  ~KVRClient() override;
  // Shared, never copied: a copy of a loaded client would outlive the load
  // that keeps its bytes.
  KVRClient(const KVRClient&) = delete;
  KVRClient& operator=(const KVRClient&) = delete;
  const WbString& clientId() const {
    if (!idDecoded_) decodeStoredText(storedClientId_, clientId_, idDecoded_);
    return clientId_;
  }
  // clientId().hasPrefix(prefix), without decoding a loaded identifier for
  // a prefix of ASCII alone: each of its bytes then stands for itself, and no
  // other byte decodes to ASCII, so its bytes start the stored ones exactly
  // when it starts the text.
  bool clientIdHasPrefix(const WbString& prefix) const;
  const WbString& displayName() const {
    if (pendingColumns_) readPendingColumns();
    if (!nameDecoded_) decodeStoredText(storedDisplayName_, displayName_, nameDecoded_);
    return displayName_;
  }
  // A client loaded by a data manager reads its states on first use.
  const std::vector<std::shared_ptr<KVRSyncState>>& syncStates() const;
  std::int64_t idNumber() const {
    if (pendingColumns_) readPendingColumns();
    return idNumber_;
  }
  void _setIdNumber(std::int64_t idNumber);
  WbString description() const override;
  WbString className() const override;

 private:
  friend class KVRDataManager;
  friend class kvr::ClientColumnLoader;
  friend class kvr::SyncStateLoader;
  void readPendingColumns() const;
  static void decodeStoredText(std::string_view stored, WbString& text, bool& decoded);
  // The identifier's bytes for the database: those it was loaded with, else
  // its text's.
  std::string storedClientId() const;

  mutable WbString clientId_;
  mutable WbString displayName_;
  // The loaded bytes, kept by the load; empty for a client not loaded from
  // the database.
  bool loaded_ = false;
  std::string_view storedClientId_;
  mutable std::string_view storedDisplayName_;
  mutable bool idDecoded_ = true;
  mutable bool nameDecoded_ = true;
  std::vector<std::shared_ptr<KVRSyncState>> syncStates_;
  std::int64_t idNumber_ = 0;
  kvr::LoadOwner* owner_ = nullptr;
  std::int64_t rowid_ = 0;
  // Set by a load that leaves the states, or the display name and id
  // number, for later; the load's block of objects keeps them.
  mutable kvr::PendingRead* pendingSyncStates_ = nullptr;
  mutable kvr::PendingRead* pendingColumns_ = nullptr;
};
