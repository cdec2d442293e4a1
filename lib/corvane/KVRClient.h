#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/WbObject.h"
#include "base/WbString.h"
#include "corvane/KVRExport.h"

class KVRDataManager;
namespace kvr {
class SyncStateLoader;
}  // namespace kvr

class KVR_EXPORT KVRSyncState : public WbObject {
 public:
  KVRSyncState(WbString dataClass, int syncMode);
  ~KVRSyncState() override;
  const WbString& dataClass() const { return dataClass_; }
  int syncMode() const { return syncMode_; }
  // Held back by the owning data manager until its flush.
  void setSyncMode(int mode);
  WbString description() const override;
  WbString className() const override;

 private:
  friend class KVRDataManager;
  friend class kvr::SyncStateLoader;
  WbString dataClass_;
  int syncMode_;
  KVRDataManager* manager_ = nullptr;
  std::int64_t rowid_ = 0;
};

class KVR_EXPORT KVRClient : public WbObject {
 public:
  KVRClient(WbString clientId, WbString displayName,
            std::vector<std::shared_ptr<KVRSyncState>> syncStates);
  ~KVRClient() override;
  const WbString& clientId() const { return clientId_; }
  const WbString& displayName() const { return displayName_; }
  // A client loaded by a data manager reads its states on first use.
  const std::vector<std::shared_ptr<KVRSyncState>>& syncStates() const;
  std::int64_t idNumber() const { return idNumber_; }
  void _setIdNumber(std::int64_t idNumber);
  WbString description() const override;
  WbString className() const override;

 private:
  friend class KVRDataManager;
  friend class kvr::SyncStateLoader;
  WbString clientId_;
  WbString displayName_;
  std::vector<std::shared_ptr<KVRSyncState>> syncStates_;
  std::int64_t idNumber_ = 0;
  KVRDataManager* manager_ = nullptr;
  std::int64_t rowid_ = 0;
  mutable std::shared_ptr<kvr::SyncStateLoader> pendingSyncStates_;
};
