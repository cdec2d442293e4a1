#pragma once

#include <sqlite3.h>

#include "base/WbString.h"

// SQLite's calls, from libsqlite3.so.0 opened on the first use rather than
// linked. Most runs never touch a database, and the library is built to bind
// all of its twelve hundred calls when it is loaded: linked, that was about a
// third of the dynamic loader's work at every start.
namespace kvr::sql {

// Name of the exceptions raised for database failures, from a library that
// cannot be loaded up to the wrappers' own (KVRSqlite.h).
extern const WbString KVRDatabaseException;

// clang-format off
#define KVR_SQLITE_CALLS(X) \
  X(bind_int64) \
  X(bind_null) \
  X(bind_text64) \
  X(busy_timeout) \
  X(clear_bindings) \
  X(close_v2) \
  X(column_bytes) \
  X(column_int64) \
  X(column_text) \
  X(create_function_v2) \
  X(db_config) \
  X(db_filename) \
  X(errmsg) \
  X(errstr) \
  X(exec) \
  X(extended_errcode) \
  X(extended_result_codes) \
  X(file_control) \
  X(finalize) \
  X(open_v2) \
  X(prepare_v2) \
  X(progress_handler) \
  X(reset) \
  X(result_int) \
  X(sql) \
  X(step) \
  X(system_errno) \
  X(user_data) \
  X(value_bytes) \
  X(value_text) \
  X(vfs_find) \
  X(vfs_register) \
  X(vfs_unregister)
// clang-format on

struct SqliteLibrary {
#define KVR_SQLITE_ENTRY(name) decltype(&::sqlite3_##name) name = nullptr;
  KVR_SQLITE_CALLS(KVR_SQLITE_ENTRY)
#undef KVR_SQLITE_ENTRY
};

// Loads the library on the first call; raises KVRDatabaseException when it
// cannot be opened or lacks a call, and tries again on the next call. Every
// object that holds a connection or statement was made after a successful
// call, so their clean-up never needs to load anything.
const SqliteLibrary& sqlite();

}  // namespace kvr::sql
