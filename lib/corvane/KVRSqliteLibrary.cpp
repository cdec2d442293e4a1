#include "corvane/KVRSqliteLibrary.h"

#include <dlfcn.h>

#include "corvane/KVRException.h"
#include "corvane/KVRSqlite.h"

namespace kvr::sql {
namespace {

// The package depends on the library, so a failure here is a broken
// installation; it is reported like a database that cannot be opened.
// dlerror names what is missing itself; a call found as a null pointer
// leaves it empty, and what is then named here.
[[noreturn]] void raiseUnloadable(const char* what) {
  const char* reason = ::dlerror();
  KVRException::raise(KVRDatabaseException, "can't load SQLite (libsqlite3.so.0): %s%s",
                      reason ? reason : "no ", reason ? "" : what);
}

SqliteLibrary load() {
  // Never unloaded: connections may live until the process ends.
  void* handle = ::dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!handle) raiseUnloadable("library");
  SqliteLibrary library;
#define KVR_SQLITE_BIND(name)                                                                 \
  library.name = reinterpret_cast<decltype(library.name)>(::dlsym(handle, "sqlite3_" #name)); \
  if (!library.name) raiseUnloadable("sqlite3_" #name);
  KVR_SQLITE_CALLS(KVR_SQLITE_BIND)
#undef KVR_SQLITE_BIND
  return library;
}

}  // namespace

const SqliteLibrary& sqlite() {
  static const SqliteLibrary library = load();
  return library;
}

}  // namespace kvr::sql
