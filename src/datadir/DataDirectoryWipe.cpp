#include "datadir/DataDirectoryWipe.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

#include "base/WbError.h"
#include "base/WbException.h"
#include "base/WbFileManager.h"
#include "datadir/RemoveOrRename.h"
#include "datadir/StoreEntries.h"
#include "logging/StoreliftLog.h"
#include "upgrade/StoreliftGlobals.h"

namespace {

bool contains(const std::vector<WbString>& names, const WbString& name) {
  return std::ranges::find(names, name) != names.end();
}

std::vector<WbString> directoryEntries(const WbString& path) {
  return WbFileManager::defaultManager()
      .contentsOfDirectoryAtPath(path, nullptr)
      .value_or(std::vector<WbString>{});
}

// The order in which a wipe removes the entries of the data directory. A
// wipe that is killed, or fails, at any point must leave a directory that
// the next run wipes again:
// - entries that are not the store's own go first, so that a half-wiped
//   directory still holds a store name and is never refused as somebody's
//   files;
// - the admin database goes after the other store entries, so that a reset
//   that finds it again tests it again;
// - "data.version" goes last of the store's names, so that the next run
//   still sees the version that routed this one to a wipe;
// - the sentinel goes at the very end, so that a run killed after
//   "data.version" went takes the crash path, never a reset that would keep
//   a database the wipe was removing.
enum class WipeStage { Other, StoreEntry, AdminDatabase, VersionFile, Sentinel };

WipeStage stageOf(const WbString& name) {
  const std::u16string_view characters = name.characters();
  if (characters == u"storeliftCrashSentinel") return WipeStage::Sentinel;
  if (characters == u"data.version") return WipeStage::VersionFile;
  if (characters == u"admin.syncdb" || characters == u"admin.syncdb-journal" ||
      characters == u"admin.syncdb-wal" || characters == u"admin.syncdb-shm") {
    return WipeStage::AdminDatabase;
  }
  return isStoreEntryName(name) ? WipeStage::StoreEntry : WipeStage::Other;
}

// Goes on past an entry that can be neither removed nor moved aside, so that
// one stuck entry does not leave all those after it, and raises once at the
// end for all of them.
class Removals {
 public:
  void removeOrRename(const WbString& path) {
    try {
      removeOrRenameOutOfTheWay(path);
    } catch (const WbException& failure) {
      failures_.push_back(failure);
    }
  }
  bool anyFailed() const { return !failures_.empty(); }

  void raiseIfAnyFailed() const {
    if (failures_.empty()) return;
    if (failures_.size() == 1) throw failures_.front();
    WbString reasons = failures_.front().reason();
    for (std::size_t i = 1; i < failures_.size(); ++i) {
      reasons = WbString::stringWithFormat("%@; %@", reasons, failures_[i].reason());
    }
    WbException::raise(WbDestinationInvalidException, "%lu entries are still in place: %@",
                       static_cast<unsigned long>(failures_.size()), reasons);
  }

 private:
  std::vector<WbException> failures_;
};

bool isClientStateName(const WbString& name) {
  return name.length() == 40 && name.pathExtension().empty();
}

void thinClientDirectory(const WbString& clientDirectory, const std::vector<WbString>& keepList,
                         Removals& removals) {
  for (const WbString& item : directoryEntries(clientDirectory)) {
    if (isClientStateName(item) || contains(keepList, item)) continue;
    removals.removeOrRename(clientDirectory.stringByAppendingPathComponent(item));
  }
}

void thinClientStates(const std::vector<WbString>& keepList, Removals& removals) {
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
      thinClientDirectory(entryPath, keepList, removals);
    } else if (attributes->fileType == WbFileTypeSymbolicLink) {
      if (name.hasPrefix("com.vantrel.") || name.length() == 40) continue;
      removals.removeOrRename(entryPath);
    }
  }
}

// The data directory's entries. A directory that does not exist has none.
// One that exists but cannot be listed has not been wiped: the run may go on
// with what is there when the directory is a store (it holds one of the
// store's names), and must then not record the new version; a directory
// that can neither be listed nor shown to be a store is left alone.
std::vector<WbString> entriesToWipe() {
  std::shared_ptr<WbError> error;
  auto entries = WbFileManager::defaultManager().contentsOfDirectoryAtPath(DataDirectory, &error);
  if (entries) return std::move(*entries);
  if (error && (error->code() == ENOENT || error->code() == ENOTDIR)) return {};
  if (!holdsAStoreEntry(DataDirectory)) {
    WbException::raise(WbDestinationInvalidException,
                       "refusing to wipe %@: it cannot be listed (%@)", DataDirectory, error);
  }
  STORELIFT_LOG(4, "Can't list the Corvane data directory %@, nothing was wiped: %@", DataDirectory,
                error);
  DataDirectoryLeftUnwiped = true;
  return {};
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

  std::vector<WbString> entries = entriesToWipe();
  if (looksLikeSomebodysFiles(entries)) {
    WbException::raise(WbDestinationInvalidException,
                       "refusing to wipe %@: it does not look like a Corvane data directory",
                       DataDirectory);
  }
  std::erase_if(entries, [&](const WbString& name) { return contains(keepList, name); });
  std::ranges::stable_sort(entries, {}, stageOf);

  Removals removals;
  for (const WbString& name : entries) {
    // What tells the next run to wipe again stays while anything is stuck.
    if (stageOf(name) >= WipeStage::VersionFile && removals.anyFailed()) break;
    removals.removeOrRename(DataDirectory.stringByAppendingPathComponent(name));
  }
  if (!full) thinClientStates({"clientname.txt"}, removals);
  removals.raiseIfAnyFailed();

  std::shared_ptr<WbError> error;
  if (!WbFileManager::defaultManager().createDirectoryAtPath(DataDirectory, true, nullptr,
                                                             &error)) {
    WbException::raise("whackDataDirectory", "can't re/create data directory %@ due to error %@",
                       DataDirectory, error);
  }
}

void thinClientStates(const std::vector<WbString>& keepList) {
  Removals removals;
  thinClientStates(keepList, removals);
  removals.raiseIfAnyFailed();
}
