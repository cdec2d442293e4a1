// Feeds arbitrary bytes to the keyed-archive reader and to the old admin
// archive import, and aborts when either breaks its promises: only
// WbInvalidArchiveOperationException for a readable archive of the wrong
// shape, all of an import or none of it, and the archive moved only on
// success.

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "admin/OldAdminArchiveImport.h"
#include "base/WbCollections.h"
#include "base/WbException.h"
#include "base/WbKeyedUnarchiver.h"
#include "base/WbString.h"
#include "corvane/KVRClient.h"
#include "corvane/KVRException.h"

namespace {

[[noreturn]] void broken(const std::string& what) {
  std::fprintf(stderr, "broken promise: %s\n", what.c_str());
  std::abort();
}

void expectShapeFailure(const WbException& exception) {
  if (!(exception.name() == WbInvalidArchiveOperationException) || exception.reason().empty()) {
    broken("reader raised " + exception.name().utf8Lossy() + ": " + exception.reason().utf8Lossy());
  }
}

void readEveryKey(const WbData& data) {
  KVRRegisterArchiveClasses();
  const std::unique_ptr<WbKeyedUnarchiver> reader = WbKeyedUnarchiver::initForReadingWithData(data);
  if (!reader) {
    return;
  }
  for (const WbString& key : reader->allKeys()) {
    try {
      const WbRef value = reader->decodeObjectForKey(key);
      if (!value) {
        broken("a listed key decoded to nothing");
      }
      // Descriptions walk the whole decoded value, as a log line would.
      static_cast<void>(value->description());
    } catch (const WbException& exception) {
      expectShapeFailure(exception);
    }
  }
  reader->finishDecoding();
}

// Scratch data directory, on tmpfs when there is one: SQLite syncs every
// commit, and the fuzzer commits thousands of times a second.
const char* const kScratchEntries[] = {"palimo.adminarchive", "schemas.adminarchive",
                                       "admin.syncdb", "admin.syncdb-journal"};

void emptyDirectory(const std::string& directory) {
  for (const char* entry : kScratchEntries) {
    ::unlink((directory + "/" + entry).c_str());
  }
}

const std::string& scratchDirectory() {
  static const std::string path = [] {
    std::string pattern = (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                          std::string("/storelift-fuzz-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) {
      broken("cannot make a scratch directory");
    }
    return pattern;
  }();
  static const bool removedAtExit = [] {
    return std::atexit([] {
             emptyDirectory(path);
             ::rmdir(path.c_str());
           }) == 0;
  }();
  static_cast<void>(removedAtExit);
  return path;
}

std::string fileAt(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

struct DatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

long long countOf(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
    broken(std::string("cannot read the admin database: ") + sqlite3_errmsg(db));
  }
  const long long count =
      sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
  sqlite3_finalize(statement);
  return count;
}

// Rows the import wrote: clients and the generation; -1 without a file.
long long importedRows(const std::string& path) {
  if (!exists(path)) {
    return -1;
  }
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  const std::unique_ptr<sqlite3, DatabaseCloser> db(raw);
  if (opened != SQLITE_OK) {
    broken("cannot open the admin database");
  }
  return countOf(raw, "SELECT count(*) FROM clients") +
         countOf(raw, "SELECT count(*) FROM properties WHERE key = 'sync_generation'");
}

void importArchive(const std::string& bytes) {
  const std::string& directory = scratchDirectory();
  const std::string archive = directory + "/palimo.adminarchive";
  const std::string schemas = directory + "/schemas.adminarchive";
  const std::string admin = directory + "/admin.syncdb";
  emptyDirectory(directory);
  {
    std::ofstream out(archive, std::ios::binary);
    out << bytes;
    if (!out) {
      broken("cannot write the archive");
    }
  }

  bool imported = false;
  try {
    importOldAdminArchive(Store(WbString(directory)), WbFileManager::defaultManager());
    imported = true;
  } catch (const KVRException& exception) {
    // Unreadable data, or a framework refusal such as a repeated client.
    if (exception.reason().empty()) {
      broken("framework raised without a reason");
    }
  } catch (const WbException& exception) {
    expectShapeFailure(exception);
  }

  if (imported) {
    if (exists(archive) || fileAt(schemas) != bytes || importedRows(admin) < 1) {
      broken("a successful import did not move the archive or write the generation");
    }
  } else if (fileAt(archive) != bytes || exists(schemas) || importedRows(admin) > 0) {
    broken("a failed import left part of itself behind");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  readEveryKey(WbData(bytes));
  importArchive(bytes);
  return 0;
}
