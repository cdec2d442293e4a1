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

// The sync states of a load, read the first time a client asks for its own.
class PendingSyncStates {
 public:
  // Gives every client of the load its states. Raises when the database
  // cannot be read.
  virtual void load() = 0;

 protected:
  PendingSyncStates() = default;
  PendingSyncStates(const PendingSyncStates&) = default;
  PendingSyncStates& operator=(const PendingSyncStates&) = default;
  ~PendingSyncStates() = default;
};

// The display names and id numbers of a load's clients, read the first time
// a client is asked for either.
class PendingClientColumns {
 public:
  // Gives every client of the load its name and id number. Raises when the
  // database cannot be read.
  virtual void load() = 0;

 protected:
  PendingClientColumns() = default;
  PendingClientColumns(const PendingClientColumns&) = default;
  PendingClientColumns& operator=(const PendingClientColumns&) = default;
  ~PendingClientColumns() = default;
};

}  // namespace kvr
