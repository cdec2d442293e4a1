#pragma once

#include <cstdint>

#include "base/WbObject.h"
#include "base/WbString.h"
#include "corvane/KVRExport.h"

KVR_EXPORT extern const WbString PalimoConflictsChangedNotification;
KVR_EXPORT extern const WbString KVRConflictsChangedNotification;

class KVR_EXPORT KVRConflictManager : public WbObject {
 public:
  KVRConflictManager(const WbString& dataDirectory, std::uint64_t lastSyncedGeneration);
  ~KVRConflictManager() override;
  // Writes, atomically, the count of unresolved conflicts to conflict.count.
  // The generation the caller last synced; conflicts are counted whatever it is.
  std::uint64_t lastSyncedGeneration() const { return lastSyncedGeneration_; }
  void updateCountFile();
  static void postConflictsChangedDistributedNotification();
  WbString className() const override;

 private:
  WbString dataDirectory_;
  std::uint64_t lastSyncedGeneration_;
};
