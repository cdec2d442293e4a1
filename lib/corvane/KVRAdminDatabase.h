#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "base/WbDirectoryHandle.h"
#include "base/WbObject.h"
#include "base/WbString.h"
#include "corvane/KVRClient.h"
#include "corvane/KVRExport.h"

class KVRDataManager;

// The SQLite admin database ("admin.syncdb"); created with its schema on the
// first write to a missing file. Failures raise KVRException.
class KVR_EXPORT KVRAdminDatabase : public WbObject {
 public:
  KVRAdminDatabase(const WbString& path, KVRDataManager* dataManager);
  // The admin.syncdb of the open data directory, whatever its path names
  // meanwhile; texts name it by the directory's path.
  KVRAdminDatabase(const WbDirectoryHandle& dataDirectory, KVRDataManager* dataManager);
  ~KVRAdminDatabase() override;
  KVRAdminDatabase(const KVRAdminDatabase&) = delete;
  KVRAdminDatabase& operator=(const KVRAdminDatabase&) = delete;

  void beginTransaction();
  // A transaction that its first failed write ends whole: it is rolled back
  // at once, and every later write and the commit raise. As no part of a
  // client can then stay, a client needs no savepoint of its own.
  void beginAllOrNothingTransaction();
  // The client, its sync states, and the data classes they name that the
  // table lacks.
  void addClient(const KVRClient& client);
  // A sync state by the stored bytes of its data class's name.
  struct StoredSyncState {
    std::string_view dataClass;
    int syncMode = 0;
  };
  // The same for a client given by its stored bytes, with id number 0; an
  // empty name is stored as NULL, as a client object's empty name is.
  void addClient(std::string_view clientId, std::string_view displayName,
                 std::span<const StoredSyncState> states);
  void setSyncGeneration(std::uint32_t generation);
  void commitTransaction();
  // Rolls back an uncommitted transaction.
  void closeDatabase();
  WbString className() const override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};
