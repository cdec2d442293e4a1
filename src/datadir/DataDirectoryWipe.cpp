#include "datadir/DataDirectoryWipe.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "base/WbError.h"
#include "base/WbException.h"
#include "base/WbFileManager.h"
#include "datadir/RemoveOrRename.h"
#include "upgrade/StoreliftGlobals.h"

namespace {

// Names that only a Corvane store holds. A directory with entries but none
// of these is somebody's files (a home directory given as -DataDirectory),
// and emptying it would destroy them. The crash sentinel does not count:
// storelift itself drops it into whatever directory it was pointed at.
constexpr std::array<std::u16string_view, 10> kStoreEntryNames{u"data.version",
                                                               u"admin.syncdb",
                                                               u"schemas.adminarchive",
                                                               u"palimo.adminarchive",
                                                               u"clientdata",
                                                               u"ClientsWithChanges",
                                                               u"TFSM",
                                                               u"corvane.log",
                                                               u"cleanup.time",
                                                               u"conflict.count"};

bool isStoreEntryName(const WbString& name) {
  return std::ranges::find(kStoreEntryNames, name.characters()) != kStoreEntryNames.end();
}

// Entries that say nothing about whose directory this is: the sentinel that
// this very run dropped in, and "Contents", which no wipe removes. A
// directory that holds only these is as good as empty; counting them would
// refuse such a store on every later run.
bool saysNothingAboutTheDirectory(const WbString& name) {
  return name.characters() == u"storeliftCrashSentinel" || name.characters() == u"Contents";
}

bool looksLikeSomebodysFiles(const std::vector<WbString>& entries) {
  bool hasTellingEntries = false;
  for (const WbString& name : entries) {
    if (isStoreEntryName(name)) return false;
    if (!saysNothingAboutTheDirectory(name)) hasTellingEntries = true;
  }
  return hasTellingEntries;
}

bool contains(const std::vector<WbString>& names, const WbString& name) {
  return std::ranges::find(names, name) != names.end();
}

std::vector<WbString> directoryEntries(const WbString& path) {
  return WbFileManager::defaultManager()
      .contentsOfDirectoryAtPath(path, nullptr)
      .value_or(std::vector<WbString>{});
}

bool isClientStateName(const WbString& name) {
  return name.length() == 40 && name.pathExtension().empty();
}

void thinClientDirectory(const WbString& clientDirectory, const std::vector<WbString>& keepList) {
  for (const WbString& item : directoryEntries(clientDirectory)) {
    if (isClientStateName(item) || contains(keepList, item)) continue;
    removeOrRenameOutOfTheWay(clientDirectory.stringByAppendingPathComponent(item));
  }
}

}  // namespace

void whackDataDirectory(bool full) {
  std::vector<WbString> keepList{"corvane.log", "Contents"};
  if (!full) {
    // A kept database keeps its companions: deleting the hot journal of a
    // database whose writer died mid-transaction leaves it corrupted.
    keepList.insert(keepList.end(),
                    {"admin.syncdb", "schemas.adminarchive", "clientdata", "admin.syncdb-journal",
                     "admin.syncdb-wal", "admin.syncdb-shm"});
  }

  const std::vector<WbString> entries = directoryEntries(DataDirectory);
  if (looksLikeSomebodysFiles(entries)) {
    WbException::raise(WbDestinationInvalidException,
                       "refusing to wipe %@: it does not look like a Corvane data directory",
                       DataDirectory);
  }
  for (const WbString& name : entries) {
    if (!contains(keepList, name)) {
      removeOrRenameOutOfTheWay(DataDirectory.stringByAppendingPathComponent(name));
    }
  }

  if (!full) thinClientStates({"clientname.txt"});

  std::shared_ptr<WbError> error;
  if (!WbFileManager::defaultManager().createDirectoryAtPath(DataDirectory, true, nullptr,
                                                             &error)) {
    WbException::raise("whackDataDirectory", "can't re/create data directory %@ due to error %@",
                       DataDirectory, error);
  }
}

void thinClientStates(const std::vector<WbString>& keepList) {
  WbFileManager& manager = WbFileManager::defaultManager();
  const WbString clientDataDirectory = DataDirectory.stringByAppendingPathComponent("clientdata");
  // Only a real directory is thinned (a missing one has nothing to thin): a
  // "clientdata" that is a link leads out of the data directory, and thinning
  // its target would delete files that are not the store's.
  const std::optional<WbFileAttributes> own =
      manager.attributesOfItemAtPath(clientDataDirectory, nullptr);
  if (!own || own->fileType != WbFileTypeDirectory) return;

  for (const WbString& name : directoryEntries(clientDataDirectory)) {
    const WbString entryPath = clientDataDirectory.stringByAppendingPathComponent(name);
    const std::optional<WbFileAttributes> attributes =
        manager.attributesOfItemAtPath(entryPath, nullptr);
    if (!attributes) continue;
    if (attributes->fileType == WbFileTypeDirectory) {
      thinClientDirectory(entryPath, keepList);
    } else if (attributes->fileType == WbFileTypeSymbolicLink) {
      if (name.hasPrefix("com.vantrel.") || name.length() == 40) continue;
      removeOrRenameOutOfTheWay(entryPath);
    }
  }
}
