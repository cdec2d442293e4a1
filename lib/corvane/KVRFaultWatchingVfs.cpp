/*
 * Registers an SQLite VFS that hands the work to the default VFS and remembers the first failure
 * seen on the way. SQLite calls watchedOpen, which opens the default VFS's file in the tail of
 * SQLite's own allocation and installs kWatchedMethods. Later calls on that file mostly run
 * through forward, which gives the result code and errno to note. VFS callbacks find the
 * FaultWatchingVfs through pAppData, file callbacks through the pointer stored at open. Result
 * codes reach SQLite unchanged; the fault text is kept beside them for the caller to read.
 */
#include "corvane/KVRFaultWatchingVfs.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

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

// Closing ends the default file but leaves the allocation to SQLite, so forward can still reach
// watch afterwards to note a failed close.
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
// Bypasses forward because the answer is a size, not a result code: 4096 differs from SQLITE_OK
// and would be noted as a fault.
int watchedSectorSize(sqlite3_file* file) {
  WatchedFile& self = watched(file);
  return self.real->pMethods->xSectorSize(self.real);
}
// Returns a set of bit flags, which note would likewise mistake for an error code.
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
// Returns nothing, so there is no result to note.
void watchedShmBarrier(sqlite3_file* file) {
  WatchedFile& self = watched(file);
  self.real->pMethods->xShmBarrier(self.real);
}
int watchedShmUnmap(sqlite3_file* file, int deleteFlag) {
  return forward(file, [&](sqlite3_file* real, const sqlite3_io_methods* m) {
    return m->xShmUnmap(real, deleteFlag);
  });
}
// SQLITE_OK with a null page means the page is not mapped; SQLite then reads it through xRead,
// where watchedRead sees any failure.
int watchedFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** page) {
  return forward(file, [&](sqlite3_file* real, const sqlite3_io_methods* m) {
    return m->xFetch(real, offset, amount, page);
  });
}
int watchedUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
  return forward(file, [&](sqlite3_file* real, const sqlite3_io_methods* m) {
    return m->xUnfetch(real, offset, page);
  });
}

// Version 3, as the unix VFS's own files are; xOpen refuses a default VFS
// whose files are older, rather than call methods they lack.
constexpr sqlite3_io_methods kWatchedMethods = {
    3,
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
    watchedFetch,
    watchedUnfetch,
};

// Both pointers in WatchedFile are set before the default VFS runs, because SQLite may call xClose
// after a failed open, and forward needs them.
int watchedOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  FaultWatchingVfs& watch = watchOf(vfs);
  WatchedFile& self = watched(file);
  self.watch = &watch;
  // One whole WatchedFile further on is the room that the constructor added to szOsFile for the
  // default VFS's file.
  self.real = reinterpret_cast<sqlite3_file*>(&self + 1);
  sqlite3_vfs* root = watch.root();
  errno = 0;
  int rc = root->xOpen(root, name, self.real, flags, outFlags);
  watch.note(rc, errno);
  // SQLite closes a file whose methods are set, even after a failed open.
  self.base.pMethods = self.real->pMethods ? &kWatchedMethods : nullptr;
  if (rc == SQLITE_OK && self.real->pMethods->iVersion < kWatchedMethods.iVersion) {
    // The default file is closed here because clearing our method table next means SQLite will not
    // call xClose for it.
    self.real->pMethods->xClose(self.real);
    self.base.pMethods = nullptr;
    rc = SQLITE_CANTOPEN;
    // No system call failed, so a zero errno keeps system error text out of the message.
    watch.note(rc, 0);
  }
  return rc;
}

// There is no open file to go through forward with, so errno is cleared and the result noted here.
int watchedDelete(sqlite3_vfs* vfs, const char* name, int syncDirectory) {
  FaultWatchingVfs& watch = watchOf(vfs);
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
  // Questions about read or write permission go to the default VFS, and their results are not
  // noted.
  if (flags != SQLITE_ACCESS_EXISTS) {
    return watch.root()->xAccess(watch.root(), name, flags, result);
  }
  // An empty regular file counts as missing, while anything that is not a regular file counts as
  // present whatever its size.
  struct stat info {};
  if (::stat(name, &info) != 0) {
    // ENOTDIR means a parent in the path is no directory, so nothing can be there either. After
    // EACCES, say, SQLite still hears "absent" with SQLITE_OK, and the noted fault alone tells the
    // two cases apart.
    if (errno != ENOENT && errno != ENOTDIR) watch.note(SQLITE_IOERR_ACCESS, errno);
    *result = 0;
  } else {
    *result = !S_ISREG(info.st_mode) || info.st_size > 0;
  }
  return SQLITE_OK;
}

// This and the VFS calls below pass straight through without noting anything. Each must hand over
// root rather than vfs, since our pAppData holds a FaultWatchingVfs that the default VFS's methods
// would not understand.
int watchedFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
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
// This method exists from VFS version 2 on, which is why the constructor refuses an older default
// VFS.
int watchedCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* now) {
  sqlite3_vfs* root = watchOf(vfs).root();
  return root->xCurrentTimeInt64(root, now);
}

}  // namespace

// Looking up a null name yields the default VFS.
FaultWatchingVfs::FaultWatchingVfs() : root_(kvr::sql::sqlite().vfs_find(nullptr)) {
  if (!root_ || root_->iVersion < 2) {
    KVRException::raise(sql::KVRDatabaseException, "SQLite has no usable default VFS");
  }
  // Unique among the registered VFSes for as long as this object lives.
  name_ = "kvr-fault-watch-" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
  // Version 3 would promise the system call methods, which are not filled in here.
  vfs_.iVersion = 2;
  // SQLite allocates this many bytes per file. With 8-byte pointers WatchedFile takes 24, so a
  // default size of 120 would give 144.
  vfs_.szOsFile = static_cast<int>(sizeof(WatchedFile)) + root_->szOsFile;
  vfs_.mxPathname = root_->mxPathname;
  // SQLite keeps this pointer, so name_ must not change while the VFS is registered.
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
  // Registered last, once all fields are set. The 0 leaves the existing default in place, so
  // connections must ask for this VFS by name. If this raises, the destructor does not run.
  if (const int rc = kvr::sql::sqlite().vfs_register(&vfs_, 0); rc != SQLITE_OK) {
    KVRException::raise(sql::KVRDatabaseException, "can't register an SQLite VFS: %s",
                        kvr::sql::sqlite().errstr(rc));
  }
}

// SQLite's list of VFSes links to vfs_ itself, so it must be taken out before the members are
// destroyed.
FaultWatchingVfs::~FaultWatchingVfs() { kvr::sql::sqlite().vfs_unregister(&vfs_); }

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
