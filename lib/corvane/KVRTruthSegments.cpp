#include <cerrno>
#include <cstring>
#include <string>

#include "base/WbException.h"
#include "base/WbProcessInfo.h"
#include "corvane/KVRDataManager.h"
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

void createSegmentDatabase(const std::string& path) {
  // NOFOLLOW: a link planted at the segment's place must not make SQLite
  // create a file wherever it points.
  auto db = kvr::sql::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW);
  kvr::sql::exec(db.get(),
                 "CREATE TABLE IF NOT EXISTS records (record_id TEXT PRIMARY KEY NOT NULL,"
                 " data BLOB)");
}

}  // namespace

std::vector<WbString> KVRDataManager::missingTruthSegmentsInDirectory(const WbString& directory,
                                                                      WbFileManager& fileManager) {
  const auto& classes = dataClasses();
  for (const auto& dataClass : classes) {
    if (!dataClass->name().isSinglePathComponent()) {
      WbException::raise(WbDestinationInvalidException,
                         "can't create truth segment directory %@ for %@: %s", dataClass->name(),
                         WbUserName(), std::strerror(EINVAL));
    }
  }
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
      WbDictionary attributes;
      attributes.setObjectForKey(WbNumber::numberWithInteger(0700), WbFilePosixPermissions);
      std::shared_ptr<WbError> error;
      if (!fileManager.createDirectoryAtPath(segmentDirectory, true, &attributes, &error)) {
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
