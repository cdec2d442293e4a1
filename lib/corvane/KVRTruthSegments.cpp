#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/WbException.h"
#include "base/WbProcessInfo.h"
#include "base/platform/WbErrorCodes.h"
#include "base/platform/WbOpenDirectoryEntries.h"
#include "base/platform/WbPermissions.h"
#include "corvane/KVRDataManager.h"
#include "corvane/KVRException.h"
#include "corvane/KVRFaultWatchingVfs.h"
#include "corvane/KVRResolvedPath.h"
#include "corvane/KVRSqlite.h"

namespace {

// The segments directory with the store above it resolved: NOFOLLOW refuses
// a link anywhere in the path, and only one inside the store must be.
std::string segmentsDirectoryToOpen(const WbString& directory) {
  const std::string given = directory.fileSystemRepresentation();
  int error = 0;
  // Unresolved, the open below fails and says why.
  return kvr::withResolvedDirectory(given, error).value_or(given);
}

constexpr const char* kSegmentFileName = "truth.syncdb";
constexpr int kSegmentFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW;

void createSegmentTable(const kvr::sql::Database& db) {
  kvr::sql::exec(db.get(),
                 "CREATE TABLE IF NOT EXISTS records (record_id TEXT PRIMARY KEY NOT NULL,"
                 " data BLOB)");
}

void createSegmentDatabase(const std::string& path) {
  // NOFOLLOW: a link planted at the segment's place must not make SQLite
  // create a file wherever it points.
  createSegmentTable(kvr::sql::open(path, kSegmentFlags));
}

[[noreturn]] void raiseSegmentDirectoryFailure(const WbString& name, const std::string& reason) {
  WbException::raise(WbDestinationInvalidException,
                     "can't create truth segment directory %@ for %@: %s", name, WbUserName(),
                     reason.c_str());
}

// Before anything is made: a name that is not a single path component
// would lead a segment out of its directory.
void requireSegmentNames(const std::vector<std::shared_ptr<KVRDataClass>>& classes) {
  for (const auto& dataClass : classes) {
    if (!dataClass->name().isSinglePathComponent()) {
      raiseSegmentDirectoryFailure(dataClass->name(), std::strerror(EINVAL));
    }
  }
}

std::string reasonOf(const std::shared_ptr<WbError>& error, int errorNumber) {
  return error ? error->localizedDescription().utf8Lossy() : std::strerror(errorNumber);
}

// The database in the open segment directory. The file is made there first,
// never through a link at its name, and SQLite then opens it by the
// directory's descriptor, which no rename or link can lead elsewhere.
void createSegmentDatabaseIn(const WbDirectoryHandle& segmentDirectory) {
  const std::string shown = segmentDirectory.pathOf(kSegmentFileName).fileSystemRepresentation();
  // 0644, as SQLite makes a database; an entry already there (a link
  // included) is left to SQLite, which refuses a link.
  const int made = wb::createEmptyFileAt(segmentDirectory, kSegmentFileName, 0644);
  if (made != 0 && made != EEXIST) {
    const std::string reason = std::strerror(made);
    KVRException::raise(kvr::sql::KVRDatabaseException, "can't open database %s: %s", shown.c_str(),
                        reason.c_str());
  }
  std::string message;
  const kvr::sql::Database db = kvr::sql::tryOpen(
      kvr::FaultWatchingVfs::nameInOpenDirectory(segmentDirectory, kSegmentFileName), kSegmentFlags,
      nullptr, &message);
  if (!db) {
    KVRException::raise(kvr::sql::KVRDatabaseException, "can't open database %s: %s", shown.c_str(),
                        message.c_str());
  }
  createSegmentTable(db);
}

}  // namespace

std::vector<WbString> KVRDataManager::missingTruthSegmentsInDirectory(const WbString& directory,
                                                                      WbFileManager& fileManager) {
  const auto& classes = dataClasses();
  requireSegmentNames(classes);
  std::vector<WbString> missing;
  for (const auto& dataClass : classes) {
    const WbString segment = directory.stringByAppendingPathComponent(dataClass->name())
                                 .stringByAppendingPathComponent("truth.syncdb");
    if (!fileManager.fileExistsAtPath(segment)) missing.push_back(segment);
  }
  return missing;
}

void KVRDataManager::createTruthSegmentsIfNecessaryInDirectory(const WbString& directory,
                                                               WbFileManager& fileManager) {
  const std::vector<WbString> missing = missingTruthSegmentsInDirectory(directory, fileManager);
  const std::string openable = segmentsDirectoryToOpen(directory);
  for (const WbString& segment : missing) {
    const WbString segmentDirectory = segment.stringByDeletingLastPathComponent();
    const WbString name = segmentDirectory.lastPathComponent();
    if (!fileManager.fileExistsAtPath(segmentDirectory)) {
      std::shared_ptr<WbError> error;
      if (!fileManager.createDirectoryAtPath(segmentDirectory, true,
                                             &WbOwnerOnlyDirectoryAttributes(), &error)) {
        // Taken before WbUserName, whose user lookup may change errno.
        const std::string reason =
            error ? error->localizedDescription().utf8Lossy() : std::strerror(errno);
        WbException::raise(WbDestinationInvalidException,
                           "can't create truth segment directory %@ for %@: %s", name, WbUserName(),
                           reason.c_str());
      }
    }
    createSegmentDatabase(openable + "/" + name.fileSystemRepresentation() + "/truth.syncdb");
  }
}

void KVRDataManager::createTruthSegmentsIfNecessaryInDirectory(const WbDirectoryHandle& directory,
                                                               WbFileManager& fileManager) {
  const auto& classes = dataClasses();
  requireSegmentNames(classes);
  const WbDictionary& attributes = WbOwnerOnlyDirectoryAttributes();
  for (const auto& dataClass : classes) {
    const WbString& name = dataClass->name();
    std::shared_ptr<WbError> error;
    // An existing directory is kept as it is; a link at the name is refused
    // by both calls.
    if (!fileManager.createDirectoryAt(directory, name, &attributes, &error)) {
      // Taken before WbUserName, whose user lookup may change errno.
      raiseSegmentDirectoryFailure(name, reasonOf(error, errno));
    }
    const std::optional<WbDirectoryHandle> segmentDirectory =
        fileManager.openDirectoryAt(directory, name, &error);
    if (!segmentDirectory) raiseSegmentDirectoryFailure(name, reasonOf(error, errno));
    if (!fileManager.fileExistsAt(*segmentDirectory, kSegmentFileName)) {
      createSegmentDatabaseIn(*segmentDirectory);
    }
  }
}
