#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/WbFileManager.h"
#include "base/WbObject.h"
#include "base/WbString.h"
#include "corvane/KVRClient.h"
#include "corvane/KVRExport.h"

struct sqlite3;

class KVR_EXPORT KVRDataClass : public WbObject {
 public:
  explicit KVRDataClass(WbString name) : name_(std::move(name)) {}
  ~KVRDataClass() override;
  const WbString& name() const { return name_; }
  WbString description() const override;
  WbString className() const override;

 private:
  WbString name_;
};

// The framework's manager of one data directory and its admin database.
class KVR_EXPORT KVRDataManager : public WbObject {
 public:
  // ReadOnly opens the admin database with SQLITE_OPEN_READONLY, for callers
  // that only look: a write through such a manager raises.
  enum class Access { ReadWrite, ReadOnly };
  explicit KVRDataManager(const WbString& dataDirectory, Access access = Access::ReadWrite);
  // The admin database of the open data directory, whatever its path names
  // meanwhile; texts still name it by the directory's path. The manager
  // keeps the directory open while it lives.
  explicit KVRDataManager(const WbDirectoryHandle& dataDirectory,
                          Access access = Access::ReadWrite);
  ~KVRDataManager() override;
  KVRDataManager(const KVRDataManager&) = delete;
  KVRDataManager& operator=(const KVRDataManager&) = delete;

  // NO only when nothing is at admin.syncdb (ENOENT, ENOTDIR; none is made).
  // Raises when it cannot be looked at or read, and when it is a symbolic
  // link, which is never followed. Each client's sync states are read on
  // their first use.
  bool loadAdminDatabaseWithoutNotifications();
  // The same, with only the clients whose identifiers' stored bytes start
  // with the prefix's (the data classes all): a pass over one vendor's
  // clients reads those along the identifier index, not the whole table.
  // Their display names and id numbers are read from the table on first use
  // (see ClientColumnLoader), their sync states as the load's. When every
  // client of such a load is unregistered in one flush, the removal is
  // written as one range of identifiers.
  bool loadAdminDatabaseWithoutNotifications(const WbString& clientIdPrefix);
  // Reads the data classes alone, for a caller that needs no client (the
  // truth segments); the loaded clients stay as they were. Answers and
  // raises as the load does.
  bool loadDataClasses();
  // In rowid order.
  const std::vector<std::shared_ptr<KVRDataClass>>& dataClasses() const;
  // In rowid order. A list handed out stays unchanged while it is walked;
  // clients unregistered meanwhile are gone from the next call's list.
  const std::vector<std::shared_ptr<KVRClient>>& allClients() const;
  // For each data class, directory/<name>/truth.syncdb when it is missing.
  // Raises WbDestinationInvalidException, before creating anything, when a
  // name is not a single path component (empty, ".", "..", "/" or NUL).
  void createTruthSegmentsIfNecessaryInDirectory(const WbString& directory,
                                                 WbFileManager& fileManager);
  // The same in the open directory, whatever its path names meanwhile: each
  // segment's directory is opened through it (a link there is refused, as
  // is another mount), and its database made in that directory without
  // following a link at the name.
  void createTruthSegmentsIfNecessaryInDirectory(const WbDirectoryHandle& directory,
                                                 WbFileManager& fileManager);
  // The directory/<name>/truth.syncdb paths that the call above would
  // create, in data class order; raises as it does for a bad name.
  [[nodiscard]] std::vector<WbString> missingTruthSegmentsInDirectory(const WbString& directory,
                                                                      WbFileManager& fileManager);
  // Between the two calls writes are held back and committed as one
  // transaction; a pass that raises in between leaves the database as it was.
  void disableFlush();
  void enableFlush();
  // Every client marked at once, without an object per row: every sync
  // state of a stored client to syncMode, each client's id number to its
  // place in rowid order (from 1), and a change of changeKey without a value
  // noted for each client in that order. The same reads and writes, in one
  // transaction, as loading, walking allClients() and setting each state's
  // mode, the id number and the change would make; the manager's lists stay
  // as they were. NO, touching nothing, when the load would answer NO.
  bool markEveryClient(int syncMode, const WbString& changeKey);
  // NO when no loaded client has the identifier.
  bool unregisterClientWithIdentifier(const WbString& clientId);
  // The same for the client's identifier; a client of the current list is
  // found without decoding it.
  bool unregisterClient(const KVRClient& client);
  void noteChangesFromClient(const KVRClient& client, const WbString& key, const WbString* value);

  WbString className() const override;

  struct Impl;

 private:
  bool load(const std::string* clientIdPrefix);
  bool unregisterClientAt(std::size_t position);
  // Writes at once unless flushing is disabled.
  void noteWrite();
  void flushHeldBackWrites();

  std::unique_ptr<Impl> impl_;
};
