#pragma once

#include <sqlite3.h>

#include <cstdint>

namespace kvr {

// What the objects of one load of the admin database call back into: the
// data manager that loaded them, seen only through this, so that clients,
// their states and the states' loader know nothing of the manager.
class LoadOwner {
 public:
  // A state's or a client's new value, held back until the owner's flush.
  virtual void noteSyncModeChange(std::int64_t stateRowid, std::int64_t mode) = 0;
  virtual void noteIdNumberChange(std::int64_t clientRowid, std::int64_t idNumber) = 0;
  // The owner's open connection, nothing when it has none.
  virtual sqlite3* connection() const = 0;

 protected:
  LoadOwner() = default;
  LoadOwner(const LoadOwner&) = default;
  LoadOwner& operator=(const LoadOwner&) = default;
  ~LoadOwner() = default;
};

// What a load of the admin database left unread (the sync states, or the
// display names and id numbers), read the first time a client asks for it.
class PendingRead {
 public:
  // Gives every client of the load its part. Raises when the database
  // cannot be read.
  virtual void load() = 0;

 protected:
  PendingRead() = default;
  PendingRead(const PendingRead&) = default;
  PendingRead& operator=(const PendingRead&) = default;
  ~PendingRead() = default;
};

}  // namespace kvr
