#include "corvane/KVRSqliteLibrary.h"

#include "base/platform/WbSharedLibrary.h"
#include "corvane/KVRException.h"

namespace kvr::sql {

constinit const WbString KVRDatabaseException{WbString::Literal{u"KVRDatabaseException"}};

namespace {

// The package depends on the library, so a failure here is a broken
// installation; it is reported like a database that cannot be opened.
// The platform's reason names what is missing itself; a call found as a null pointer
// leaves it empty, and what is then named here.
[[noreturn]] void raiseUnloadable(const char* what) {
  const char* reason = wb::sharedLibraryError();
  KVRException::raise(KVRDatabaseException, "can't load SQLite (libsqlite3.so.0): %s%s",
                      reason ? reason : "no ", reason ? "" : what);
}

SqliteLibrary load() {
  // Never unloaded: connections may live until the process ends.
  wb::SharedLibrary* handle = wb::openSharedLibrary("libsqlite3.so.0");
  if (!handle) raiseUnloadable("library");
  SqliteLibrary library;
#define KVR_SQLITE_BIND(name)                                                                      \
  library.name =                                                                                   \
      reinterpret_cast<decltype(library.name)>(wb::sharedLibrarySymbol(handle, "sqlite3_" #name)); \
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
