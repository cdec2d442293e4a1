#pragma once

#include <cstdint>
#include <optional>

#include "base/WbDirectoryHandle.h"
#include "base/WbObject.h"
#include "base/WbString.h"
#include "corvane/KVRExport.h"

namespace kvr {
struct AdminDatabaseName;
}  // namespace kvr

KVR_EXPORT extern const WbString PalimoConflictsChangedNotification;
KVR_EXPORT extern const WbString KVRConflictsChangedNotification;

class KVR_EXPORT KVRConflictManager : public WbObject {
 public:
  // The generation the caller last synced; conflicts are counted whatever it is.
  KVRConflictManager(const WbString& dataDirectory, std::uint64_t lastSyncedGeneration);
  // Reads the admin database of the open data directory and writes
  // conflict.count there, whatever its path names meanwhile.
  KVRConflictManager(const WbDirectoryHandle& dataDirectory, std::uint64_t lastSyncedGeneration);
  ~KVRConflictManager() override;
  // Writes, atomically, the count of unresolved conflicts to conflict.count.
  void updateCountFile();
  // The count updateCountFile writes, read with SQLITE_OPEN_READONLY for
  // looks that must not change the database.
  [[nodiscard]] std::int64_t unresolvedConflictCountReadOnly() const;
  static void postConflictsChangedDistributedNotification();
  WbString className() const override;

 private:
  [[nodiscard]] kvr::AdminDatabaseName adminDatabase() const;

  WbString dataDirectory_;
  std::optional<WbDirectoryHandle> heldDirectory_;
};
