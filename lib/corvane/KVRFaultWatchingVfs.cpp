#include "corvane/KVRFaultWatchingVfs.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/platform/WbErrorCodes.h"
#include "base/platform/WbItemStatus.h"
#include "base/platform/WbOpenDirectoryEntries.h"
#include "corvane/KVRException.h"
#include "corvane/KVRSqlite.h"

namespace kvr {
namespace {

// The file SQLite holds: our methods, then the default VFS's file in the
// same allocation (szOsFile covers both).
struct WatchedFile {
  // Must stay the first member: SQLite holds a sqlite3_file pointer, and watched casts it back to
  // the whole struct.
  sqlite3_file base;
  FaultWatchingVfs* watch;
  // Points just behind this struct, into memory SQLite owns, so it is closed but never freed here.
  sqlite3_file* real;
};

WatchedFile& watched(sqlite3_file* file) { return *reinterpret_cast<WatchedFile*>(file); }
FaultWatchingVfs& watchOf(sqlite3_vfs* vfs) {
  return *static_cast<FaultWatchingVfs*>(vfs->pAppData);
}

// Calls the default file's method and notes a failure with the errno that
// the call left behind.
template <typename Call>
int forward(sqlite3_file* file, Call call) {
  WatchedFile& self = watched(file);
  // A successful call need not reset errno, so a value left from earlier work would otherwise be
  // blamed for this failure.
  errno = 0;
  const int rc = call(self.real, self.real->pMethods);
  self.watch->note(rc, errno);
  return rc;
}

int watchedClose(sqlite3_file* file) {
  return forward(file,
                 [](sqlite3_file* real, const sqlite3_io_methods* m) { return m->xClose(real); });
}
int watchedRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  return forward(file, [&](sqlite3_file* real, const sqlite3_io_methods* m) {
    return m->xRead(real, buffer, amount, offset);
  });
}
int watchedWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  return forward(file, [&](sqlite3_file* real, const sqlite3_io_methods* m) {
    return m->xWrite(real, buffer, amount, offset);
  });
}
int watchedTruncate(sqlite3_file* file, sqlite3_int64 size) {
  return forward(file, [&](sqlite3_file* real, const sqlite3_io_methods* m) {
    return m->xTruncate(real, size);
  });
}
int watchedSync(sqlite3_file* file, int flags) {
  return forward(
      file, [&](sqlite3_file* real, const sqlite3_io_methods* m) { return m->xSync(real, flags); });
}
int watchedFileSize(sqlite3_file* file, sqlite3_int64* size) {
  return forward(file, [&](sqlite3_file* real, const sqlite3_io_methods* m) {
    return m->xFileSize(real, size);
  });
}
int watchedLock(sqlite3_file* file, int level) {
  return forward(
      file, [&](sqlite3_file* real, const sqlite3_io_methods* m) { return m->xLock(real, level); });
}
int watchedUnlock(sqlite3_file* file, int level) {
  return forward(file, [&](sqlite3_file* real, const sqlite3_io_methods* m) {
    return m->xUnlock(real, level);
  });
}
int watchedCheckReservedLock(sqlite3_file* file, int* reserved) {
  return forward(file, [&](sqlite3_file* real, const sqlite3_io_methods* m) {
    return m->xCheckReservedLock(real, reserved);
  });
}
// Unknown opcodes answer SQLITE_NOTFOUND by design: not a failure.
int watchedFileControl(sqlite3_file* file, int opcode, void* argument) {
  WatchedFile& self = watched(file);
  return self.real->pMethods->xFileControl(self.real, opcode, argument);
}
int watchedSectorSize(sqlite3_file* file) {
  WatchedFile& self = watched(file);
  return self.real->pMethods->xSectorSize(self.real);
}
int watchedDeviceCharacteristics(sqlite3_file* file) {
  WatchedFile& self = watched(file);
  return self.real->pMethods->xDeviceCharacteristics(self.real);
}
int watchedShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** memory) {
  return forward(file, [&](sqlite3_file* real, const sqlite3_io_methods* m) {
    return m->xShmMap(real, region, size, extend, memory);
  });
}
int watchedShmLock(sqlite3_file* file, int offset, int count, int flags) {
  return forward(file, [&](sqlite3_file* real, const sqlite3_io_methods* m) {
    return m->xShmLock(real, offset, count, flags);
  });
}
void watchedShmBarrier(sqlite3_file* file) {
  WatchedFile& self = watched(file);
  self.real->pMethods->xShmBarrier(self.real);
}
int watchedShmUnmap(sqlite3_file* file, int deleteFlag) {
  return forward(file, [&](sqlite3_file* real, const sqlite3_io_methods* m) {
    return m->xShmUnmap(real, deleteFlag);
  });
}
// Version 2: the shared memory of a WAL database, but no xFetch, so SQLite
// never maps a database file into memory (see the header). xOpen refuses a
// default VFS whose files are older, rather than call methods they lack.
constexpr sqlite3_io_methods kWatchedMethods = {
    2,
    watchedClose,
    watchedRead,
    watchedWrite,
    watchedTruncate,
    watchedSync,
    watchedFileSize,
    watchedLock,
    watchedUnlock,
    watchedCheckReservedLock,
    watchedFileControl,
    watchedSectorSize,
    watchedDeviceCharacteristics,
    watchedShmMap,
    watchedShmLock,
    watchedShmBarrier,
    watchedShmUnmap,
    nullptr,
    nullptr,
};

// A file of a connection that writes to memory only: the file on disk,
// opened read-only when there is one, under the overlay that holds what was
// written. The disk's file follows in the same allocation.
struct LookFile {
  sqlite3_file base;
  FaultWatchingVfs* watch;
  FileOverlay* overlay;
  sqlite3_file* disk;  // nullptr when the file exists only in memory
  int lockLevel;
};

LookFile& look(sqlite3_file* file) { return *reinterpret_cast<LookFile*>(file); }

template <typename Call>
int onDisk(LookFile& self, Call call) {
  errno = 0;
  const int rc = call(self.disk, self.disk->pMethods);
  self.watch->note(rc, errno);
  return rc;
}

int lookClose(sqlite3_file* file) {
  LookFile& self = look(file);
  if (!self.disk) return SQLITE_OK;
  return onDisk(self,
                [](sqlite3_file* disk, const sqlite3_io_methods* m) { return m->xClose(disk); });
}
int lookRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  LookFile& self = look(file);
  errno = 0;
  const int rc = self.overlay->read(buffer, amount, offset, self.disk);
  self.watch->note(rc, errno);
  return rc;
}
int lookWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  LookFile& self = look(file);
  errno = 0;
  const int rc = self.overlay->write(buffer, amount, offset, self.disk);
  self.watch->note(rc, errno);
  return rc;
}
int lookTruncate(sqlite3_file* file, sqlite3_int64 size) {
  look(file).overlay->truncate(size);
  return SQLITE_OK;
}
int lookSync(sqlite3_file* /*file*/, int /*flags*/) { return SQLITE_OK; }
int lookFileSize(sqlite3_file* file, sqlite3_int64* size) {
  *size = look(file).overlay->size();
  return SQLITE_OK;
}
// Only a shared lock is ever taken on disk, the file being open read-only:
// it keeps other processes from changing the database while it is read.
// The levels above it are granted in name, for a connection that writes
// nothing back.
int lookLock(sqlite3_file* file, int level) {
  LookFile& self = look(file);
  if (self.disk && level >= SQLITE_LOCK_SHARED && self.lockLevel < SQLITE_LOCK_SHARED) {
    const int rc = onDisk(self, [](sqlite3_file* disk, const sqlite3_io_methods* m) {
      return m->xLock(disk, SQLITE_LOCK_SHARED);
    });
    if (rc != SQLITE_OK) return rc;
  }
  self.lockLevel = std::max(self.lockLevel, level);
  return SQLITE_OK;
}
int lookUnlock(sqlite3_file* file, int level) {
  LookFile& self = look(file);
  if (self.disk && level < SQLITE_LOCK_SHARED && self.lockLevel >= SQLITE_LOCK_SHARED) {
    const int rc = onDisk(self, [](sqlite3_file* disk, const sqlite3_io_methods* m) {
      return m->xUnlock(disk, SQLITE_LOCK_NONE);
    });
    if (rc != SQLITE_OK) return rc;
  }
  self.lockLevel = std::min(self.lockLevel, level);
  return SQLITE_OK;
}
// Another process's reserved lock still tells that its journal is no hot
// one.
int lookCheckReservedLock(sqlite3_file* file, int* reserved) {
  LookFile& self = look(file);
  *reserved = 0;
  if (!self.disk) return SQLITE_OK;
  return onDisk(self, [&](sqlite3_file* disk, const sqlite3_io_methods* m) {
    return m->xCheckReservedLock(disk, reserved);
  });
}
// None of the default file's controls apply: several of them change the
// file (a size hint extends it, for one).
int lookFileControl(sqlite3_file* /*file*/, int /*opcode*/, void* /*argument*/) {
  return SQLITE_NOTFOUND;
}
// SQLite's own default, for a file that exists only in memory.
constexpr int kSectorSize = 4096;
int lookSectorSize(sqlite3_file* file) {
  LookFile& self = look(file);
  return self.disk ? self.disk->pMethods->xSectorSize(self.disk) : kSectorSize;
}
int lookDeviceCharacteristics(sqlite3_file* file) {
  LookFile& self = look(file);
  return self.disk ? self.disk->pMethods->xDeviceCharacteristics(self.disk)
                   : SQLITE_IOCAP_POWERSAFE_OVERWRITE;
}

// Version 1: no shared memory, which would be a "-shm" file on disk. A WAL
// database is read in locking_mode EXCLUSIVE, whose WAL index SQLite keeps
// in the connection's memory.
constexpr sqlite3_io_methods kLookMethods = {
    1,
    lookClose,
    lookRead,
    lookWrite,
    lookTruncate,
    lookSync,
    lookFileSize,
    lookLock,
    lookUnlock,
    lookCheckReservedLock,
    lookFileControl,
    lookSectorSize,
    lookDeviceCharacteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Whether a regular file of some length is at the path, as SQLite's own
// existence test answers; a failure other than absence is noted.
bool existsOnDisk(FaultWatchingVfs& watch, const char* name, sqlite3_int64* size) {
  const std::optional<wb::ItemStatus> status = wb::statusOfItemAtPath(name, true);
  if (!status) {
    if (errno != ENOENT && errno != ENOTDIR) watch.note(SQLITE_IOERR_ACCESS, errno);
    return false;
  }
  if (size) *size = status->size;
  return status->kind != wb::ItemStatus::Kind::Regular || status->size > 0;
}

int lookOpen(FaultWatchingVfs& watch, const char* name, sqlite3_file* file, int flags,
             int* outFlags) {
  LookFile& self = look(file);
  self.watch = &watch;
  self.disk = nullptr;
  self.lockLevel = SQLITE_LOCK_NONE;
  const std::string path = name;
  FileOverlay* overlay = watch.findOverlay(path);
  if (overlay && overlay->deleted()) {
    if ((flags & SQLITE_OPEN_CREATE) == 0) return SQLITE_CANTOPEN;
    overlay->create();
  }
  sqlite3_int64 size = 0;
  // The database is always opened on disk, whose locks keep other writers
  // out while it is read.
  const bool onDisk = overlay
                          ? overlay->showsDisk() || (flags & SQLITE_OPEN_MAIN_DB) != 0
                          : existsOnDisk(watch, name, &size) || (flags & SQLITE_OPEN_MAIN_DB) != 0;
  if (onDisk) {
    // Read-only: nothing can be written through it.
    sqlite3_file* disk = reinterpret_cast<sqlite3_file*>(&self + 1);
    const int diskFlags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                     SQLITE_OPEN_DELETEONCLOSE | SQLITE_OPEN_EXCLUSIVE)) |
                          SQLITE_OPEN_READONLY;
    sqlite3_vfs* root = watch.root();
    errno = 0;
    const int rc = root->xOpen(root, name, disk, diskFlags, nullptr);
    watch.note(rc, errno);
    if (rc != SQLITE_OK) {
      if (disk->pMethods) disk->pMethods->xClose(disk);
      return rc;
    }
    self.disk = disk;
    if (!overlay && disk->pMethods->xFileSize(disk, &size) != SQLITE_OK) size = 0;
  } else if (!overlay && (flags & SQLITE_OPEN_CREATE) == 0) {
    return SQLITE_CANTOPEN;
  }
  self.overlay = overlay ? overlay : &watch.overlay(path, size);
  self.base.pMethods = &kLookMethods;
  if (outFlags) *outFlags = flags;
  return SQLITE_OK;
}

int watchedOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  FaultWatchingVfs& watch = watchOf(vfs);
  file->pMethods = nullptr;
  if (!watch.admits(name, flags, FaultWatchingVfs::Use::Open)) return SQLITE_CANTOPEN;
  if (watch.writes() == FaultWatchingVfs::Writes::InMemory && name) {
    return lookOpen(watch, name, file, flags, outFlags);
  }
  WatchedFile& self = watched(file);
  self.watch = &watch;
  self.real = reinterpret_cast<sqlite3_file*>(&self + 1);
  sqlite3_vfs* root = watch.root();
  errno = 0;
  int rc = root->xOpen(root, name, self.real, flags, outFlags);
  watch.note(rc, errno);
  // SQLite closes a file whose methods are set, even after a failed open.
  self.base.pMethods = self.real->pMethods ? &kWatchedMethods : nullptr;
  if (rc == SQLITE_OK && self.real->pMethods->iVersion < kWatchedMethods.iVersion) {
    self.real->pMethods->xClose(self.real);
    self.base.pMethods = nullptr;
    rc = SQLITE_CANTOPEN;
    watch.note(rc, 0);
  }
  return rc;
}

int watchedDelete(sqlite3_vfs* vfs, const char* name, int syncDirectory) {
  FaultWatchingVfs& watch = watchOf(vfs);
  if (!watch.admits(name, 0, FaultWatchingVfs::Use::Delete)) return SQLITE_IOERR_DELETE;
  if (watch.writes() == FaultWatchingVfs::Writes::InMemory) {
    sqlite3_int64 size = 0;
    FileOverlay* overlay = watch.findOverlay(name);
    if (!overlay && !existsOnDisk(watch, name, &size)) return SQLITE_IOERR_DELETE_NOENT;
    (overlay ? *overlay : watch.overlay(name, size)).remove();
    return SQLITE_OK;
  }
  errno = 0;
  const int rc = watch.root()->xDelete(watch.root(), name, syncDirectory);
  // A journal that another connection removed first is gone, as wanted.
  if (rc != SQLITE_IOERR_DELETE_NOENT) watch.note(rc, errno);
  return rc;
}

// The default VFS answers "no such file" for any failed stat, so a journal
// that could not be looked at would count as none and its database be judged
// without the rollback it needs. The existence test is made here instead,
// with the same answer, and a failure other than absence is noted.
int watchedAccess(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
  FaultWatchingVfs& watch = watchOf(vfs);
  // A name that is not one of the connection's own is a hot journal's
  // super-journal: refused here, before SQLite rolls anything back.
  if (!watch.admits(name, 0, FaultWatchingVfs::Use::LookUp)) return SQLITE_IOERR_ACCESS;
  if (watch.writes() == FaultWatchingVfs::Writes::InMemory) {
    if (const FileOverlay* overlay = watch.findOverlay(name)) {
      *result = !overlay->deleted() && (flags != SQLITE_ACCESS_EXISTS || overlay->size() > 0);
      return SQLITE_OK;
    }
    // Every file of such a connection may be written: in memory.
    if (flags != SQLITE_ACCESS_EXISTS) {
      *result = existsOnDisk(watch, name, nullptr);
      return SQLITE_OK;
    }
  } else if (flags != SQLITE_ACCESS_EXISTS) {
    return watch.root()->xAccess(watch.root(), name, flags, result);
  }
  *result = existsOnDisk(watch, name, nullptr);
  return SQLITE_OK;
}

int watchedFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  // The default VFS resolves every link on the way, the descriptor's too,
  // into the directory's path, which another process may by then have
  // renamed, or put a link in place of.
  if (FaultWatchingVfs::isNameInOpenDirectory(name)) {
    const std::size_t length = std::strlen(name);
    if (size < 0 || length >= static_cast<std::size_t>(size)) return SQLITE_CANTOPEN;
    std::memcpy(out, name, length + 1);
    return SQLITE_OK;
  }
  sqlite3_vfs* root = watchOf(vfs).root();
  return root->xFullPathname(root, name, size, out);
}
void* watchedDlOpen(sqlite3_vfs* vfs, const char* name) {
  sqlite3_vfs* root = watchOf(vfs).root();
  return root->xDlOpen(root, name);
}
void watchedDlError(sqlite3_vfs* vfs, int size, char* message) {
  sqlite3_vfs* root = watchOf(vfs).root();
  root->xDlError(root, size, message);
}
void (*watchedDlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))() {
  sqlite3_vfs* root = watchOf(vfs).root();
  return root->xDlSym(root, handle, symbol);
}
void watchedDlClose(sqlite3_vfs* vfs, void* handle) {
  sqlite3_vfs* root = watchOf(vfs).root();
  root->xDlClose(root, handle);
}
int watchedRandomness(sqlite3_vfs* vfs, int size, char* out) {
  sqlite3_vfs* root = watchOf(vfs).root();
  return root->xRandomness(root, size, out);
}
int watchedSleep(sqlite3_vfs* vfs, int microseconds) {
  sqlite3_vfs* root = watchOf(vfs).root();
  return root->xSleep(root, microseconds);
}
int watchedCurrentTime(sqlite3_vfs* vfs, double* now) {
  sqlite3_vfs* root = watchOf(vfs).root();
  return root->xCurrentTime(root, now);
}
int watchedGetLastError(sqlite3_vfs* vfs, int size, char* message) {
  sqlite3_vfs* root = watchOf(vfs).root();
  return root->xGetLastError(root, size, message);
}
int watchedCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* now) {
  sqlite3_vfs* root = watchOf(vfs).root();
  return root->xCurrentTimeInt64(root, now);
}

}  // namespace

FaultWatchingVfs::FaultWatchingVfs(Writes writes)
    : root_(kvr::sql::sqlite().vfs_find(nullptr)), writes_(writes) {
  if (!root_ || root_->iVersion < 2) {
    KVRException::raise(sql::KVRDatabaseException, "SQLite has no usable default VFS");
  }
  // Unique among the registered VFSes for as long as this object lives.
  name_ = "kvr-fault-watch-" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
  vfs_.iVersion = 2;
  vfs_.szOsFile =
      static_cast<int>(std::max(sizeof(WatchedFile), sizeof(LookFile))) + root_->szOsFile;
  vfs_.mxPathname = root_->mxPathname;
  vfs_.zName = name_.c_str();
  vfs_.pAppData = this;
  vfs_.xOpen = watchedOpen;
  vfs_.xDelete = watchedDelete;
  vfs_.xAccess = watchedAccess;
  vfs_.xFullPathname = watchedFullPathname;
  vfs_.xDlOpen = watchedDlOpen;
  vfs_.xDlError = watchedDlError;
  vfs_.xDlSym = watchedDlSym;
  vfs_.xDlClose = watchedDlClose;
  vfs_.xRandomness = watchedRandomness;
  vfs_.xSleep = watchedSleep;
  vfs_.xCurrentTime = watchedCurrentTime;
  vfs_.xGetLastError = watchedGetLastError;
  vfs_.xCurrentTimeInt64 = watchedCurrentTimeInt64;
  if (const int rc = kvr::sql::sqlite().vfs_register(&vfs_, 0); rc != SQLITE_OK) {
    KVRException::raise(sql::KVRDatabaseException, "can't register an SQLite VFS: %s",
                        kvr::sql::sqlite().errstr(rc));
  }
}

// SQLite's list of VFSes links to vfs_ itself, so it must be taken out before the members are
// destroyed.
FaultWatchingVfs::~FaultWatchingVfs() { kvr::sql::sqlite().vfs_unregister(&vfs_); }

const FaultWatchingVfs* FaultWatchingVfs::of(sqlite3* db) {
  sqlite3_vfs* vfs = nullptr;
  if (!db ||
      kvr::sql::sqlite().file_control(db, "main", SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK ||
      !vfs || vfs->xOpen != watchedOpen) {
    return nullptr;
  }
  return static_cast<const FaultWatchingVfs*>(vfs->pAppData);
}

std::string FaultWatchingVfs::nameInOpenDirectory(const WbDirectoryHandle& directory,
                                                  std::string_view file) {
  return wb::pathThroughOpenDirectory(directory, file);
}

bool FaultWatchingVfs::isNameInOpenDirectory(std::string_view name) {
  return wb::isPathThroughOpenDirectory(name);
}

bool FaultWatchingVfs::admits(const char* name, int flags, Use use) {
  // SQLite's own temporary files have no name; the default VFS makes one
  // in the temporary directory and removes it at once.
  if (!name) return true;
  const std::string_view file(name);
  const bool opensDatabase = use == Use::Open && (flags & SQLITE_OPEN_MAIN_DB) != 0;
  if (opensDatabase && database_.empty()) {
    database_ = file;
    return true;
  }
  if (!database_.empty() && file == database_ && (opensDatabase || use == Use::LookUp)) {
    return true;
  }
  const std::string_view suffix =
      !database_.empty() && file.starts_with(database_) ? file.substr(database_.size()) : "";
  const bool companion = suffix == "-journal" || suffix == "-wal" || suffix == "-shm";
  if (companion &&
      (use != Use::Open || (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL)) != 0)) {
    return true;
  }
  if (refusal_.empty()) {
    // A name looked up that is none of the connection's own can only have
    // come from a hot journal: it is the super-journal's.
    const bool superJournal =
        use == Use::LookUp || (use == Use::Open && (flags & SQLITE_OPEN_SUPER_JOURNAL) != 0);
    refusal_ = superJournal
                   ? "the hot journal of " + database_ + " names " + std::string(file) +
                         " as its super-journal, which SQLite would delete after rolling the"
                         " journal back; the journal is not rolled back"
                   : std::string(use == Use::Delete ? "refused to delete " : "refused to open ") +
                         std::string(file) + ", which is not one of the files of " + database_;
  }
  return false;
}

FileOverlay& FaultWatchingVfs::overlay(const std::string& name, sqlite3_int64 diskSize) {
  auto& slot = overlays_[name];
  if (!slot) slot = std::make_unique<FileOverlay>(diskSize);
  return *slot;
}

FileOverlay* FaultWatchingVfs::findOverlay(const std::string& name) {
  const auto found = overlays_.find(name);
  return found == overlays_.end() ? nullptr : found->second.get();
}

bool FaultWatchingVfs::journalChanged() const {
  const auto found = overlays_.find(database_ + "-journal");
  return found != overlays_.end() && found->second->changed();
}

// Keeps the first fault and ignores later ones. The result code decides; errno merely adds detail,
// so a value left behind by a call that succeeded is ignored.
void FaultWatchingVfs::note(int resultCode, int systemError) {
  // The low byte is the primary code: SQLITE_BUSY_SNAPSHOT, 517, gives 5, SQLITE_BUSY, so extended
  // forms of contention are skipped too. A short read, 522, gives 10 like other I/O errors, so it
  // is compared whole.
  const int primary = resultCode & 0xff;
  if (!firstFault_.empty() || resultCode == SQLITE_OK || resultCode == SQLITE_IOERR_SHORT_READ ||
      primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
    return;
  }
  // A failed read with EIO gives "disk I/O error" followed by the system's text in parentheses.
  firstFault_ = kvr::sql::sqlite().errstr(resultCode);
  if (systemError != 0) firstFault_ += std::string(" (") + std::strerror(systemError) + ")";
}

}  // namespace kvr
