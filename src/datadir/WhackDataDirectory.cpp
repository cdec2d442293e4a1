#include "datadir/WhackDataDirectory.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "base/WbError.h"
#include "base/WbException.h"
#include "base/WbFileManager.h"
#include "base/platform/WbErrorCodes.h"
#include "datadir/RemoveOrRename.h"
#include "datadir/SafePoint.h"
#include "logging/StoreliftLog.h"

namespace {

bool contains(const std::vector<WbString>& names, const WbString& name) {
  return std::ranges::find(names, name) != names.end();
}

std::vector<WbString> directoryEntries(WbFileManager& files, const WbDirectoryHandle& directory) {
  return files.contentsOfDirectory(directory, nullptr).value_or(std::vector<WbString>{});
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
enum class WhackStage { Other, StoreEntry, AdminDatabase, VersionFile, Sentinel };

WhackStage stageOf(const WbString& name) {
  using namespace store_names;
  const std::u16string_view characters = name.characters();
  if (characters == kCrashSentinel) return WhackStage::Sentinel;
  if (characters == kVersionFile) return WhackStage::VersionFile;
  if (characters == kAdminDatabase ||
      std::ranges::find(kAdminDatabaseCompanions, characters) != kAdminDatabaseCompanions.end()) {
    return WhackStage::AdminDatabase;
  }
  return isStoreEntryName(name) ? WhackStage::StoreEntry : WhackStage::Other;
}

// Goes on past an entry that can be neither removed nor moved aside, so that
// one stuck entry does not leave all those after it, and raises once at the
// end for all of them. A requested stop ends the wipe before the next entry,
// or inside one between two of its removals.
class Removals {
 public:
  Removals(WbFileManager& files, WipeTally& tally) : files_(files), tally_(tally) {}

  // Counts the entry as cleared, and its files as removed, unless told it
  // is the run's own sentinel, which says nothing of what the store lost.
  // Cleared are the entries gone from their places: removed, moved aside, or
  // already removed by someone else.
  void removeOrRename(const WbDirectoryHandle& directory, const WbString& name,
                      bool counts = true) {
    stopIfRequested();
    ++attempted_;
    try {
      removeOrRenameOutOfTheWay(files_, directory, name, counts ? &tally_ : nullptr);
      if (counts) tally_.noteEntryCleared();
    } catch (const RunStopped&) {
      throw;
    } catch (const WbException& failure) {
      failures_.push_back(failure);
    }
  }
  void stopIfRequested() const { stopAtSafePoint(attempted_ > 0); }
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
  WbFileManager& files_;
  WipeTally& tally_;
  std::vector<WbException> failures_;
  std::size_t attempted_ = 0;
};

// A client's state is named by the 40 hexadecimal digits of a SHA-1 digest,
// without an extension; "<digest>.lock" and the like are scratch.
constexpr std::size_t kClientStateNameLength = 40;
// Links of this prefix in the client data directory are the framework's own
// clients' aliases and are kept.
constexpr char kFrameworkClientPrefix[] = "com.vantrel.";

bool isClientStateName(const WbString& name) {
  return name.length() == kClientStateNameLength && name.pathExtension().empty();
}

void thinClientDirectory(WbFileManager& files, const WbDirectoryHandle& clientDirectory,
                         const std::vector<WbString>& keepList, Removals& removals) {
  for (const WbString& item : directoryEntries(files, clientDirectory)) {
    if (isClientStateName(item) || contains(keepList, item)) continue;
    removals.removeOrRename(clientDirectory, item);
  }
}

// The directory `name` of `parent`, opened without following a link, to be
// thinned through; nothing when it is not one to thin. A directory on
// another mount than the store's is left whole: what is mounted there is not
// the store's to thin.
std::optional<WbDirectoryHandle> directoryToThin(WbFileManager& files,
                                                 const WbDirectoryHandle& parent,
                                                 const WbString& name) {
  std::shared_ptr<WbError> error;
  std::optional<WbDirectoryHandle> opened = files.openDirectoryAt(parent, name, &error);
  if (!opened && error && error->code() == EXDEV) {
    STORELIFT_LOG(kLogWarning,
                  "warning: %@ holds a mount point; storelift leaves what is mounted there alone",
                  parent.pathOf(name));
  }
  return opened;
}

void thinClientStates(const Store& store, WbFileManager& files,
                      const std::vector<WbString>& keepList, Removals& removals) {
  const WbString clientDataName = storeEntry(store_names::kClientData);
  // Only a real directory is thinned (a missing one has nothing to thin): a
  // "clientdata" that is a link leads out of the data directory, and thinning
  // its target would delete files that are not the store's.
  const std::optional<WbFileAttributes> own =
      files.attributesOfItemAt(store.directory(), clientDataName, nullptr);
  if (!own || own->fileType != WbFileTypeDirectory) return;
  const std::optional<WbDirectoryHandle> clientData =
      directoryToThin(files, store.directory(), clientDataName);
  if (!clientData) return;

  for (const WbString& name : directoryEntries(files, *clientData)) {
    removals.stopIfRequested();
    const std::optional<WbFileAttributes> attributes =
        files.attributesOfItemAt(*clientData, name, nullptr);
    if (!attributes) continue;
    if (attributes->fileType == WbFileTypeDirectory) {
      // Opened without following a link, so one put in the directory's
      // place since the look above is not thinned through.
      if (const auto clientDirectory = directoryToThin(files, *clientData, name)) {
        thinClientDirectory(files, *clientDirectory, keepList, removals);
      }
    } else if (attributes->fileType == WbFileTypeSymbolicLink) {
      if (name.hasPrefix(kFrameworkClientPrefix) || name.length() == kClientStateNameLength) {
        continue;
      }
      removals.removeOrRename(*clientData, name);
    }
  }
}

// The data directory's entries; nothing when the directory exists but could
// not be listed. A directory that does not exist has none. One that cannot
// be listed may go on being worked on when it is a store (it holds one of
// the store's names); a directory that can neither be listed nor shown to be
// a store is left alone.
std::optional<std::vector<WbString>> entriesToWhack(const Store& store, WbFileManager& files) {
  std::shared_ptr<WbError> error;
  auto entries = files.contentsOfDirectory(store.directory(), &error);
  if (entries) return entries;
  if (error && (error->code() == ENOENT || error->code() == ENOTDIR)) {
    return std::vector<WbString>{};
  }
  if (!store.holdsAStoreEntry(files)) {
    WbException::raise(WbDestinationInvalidException,
                       "refusing to wipe %@: it cannot be listed (%@)", store.root(), error);
  }
  STORELIFT_LOG(kLogError, "Can't list the Corvane data directory %@, nothing was wiped: %@",
                store.root(), error);
  return std::nullopt;
}

// The store's own directory is never removed, so one that is open is in
// place. Only one that did not exist when the wipe began is made, at the
// path; the store then works through it.
void recreate(const Store& store, WbFileManager& files) {
  if (store.directory().isOpen()) return;
  std::shared_ptr<WbError> error;
  if (!files.createDirectoryAtPath(store.root(), true, nullptr, &error)) {
    WbException::raise("whackDataDirectory", "can't re/create data directory %@ due to error %@",
                       store.root(), error);
  }
}

}  // namespace

WhackResult whackDataDirectory(const Store& store, WbFileManager& files, WhackKind kind) {
  WipeTally tally;
  return whackDataDirectory(store, files, kind, tally);
}

WhackResult whackDataDirectory(const Store& store, WbFileManager& files, WhackKind kind,
                               WipeTally& tally) {
  const std::size_t entriesBefore = tally.entries();
  const std::size_t filesBefore = tally.files();
  std::optional<std::vector<WbString>> listed = entriesToWhack(store, files);
  std::vector<WbString> entries = listed.value_or(std::vector<WbString>{});
  // The sentinel this very run dropped in says nothing about the store.
  const bool foundEntries = std::ranges::any_of(entries, [](const WbString& name) {
    return name.characters() != store_names::kCrashSentinel;
  });
  if (looksLikeSomebodysFiles(entries)) {
    WbException::raise(WbDestinationInvalidException,
                       "refusing to wipe %@: it does not look like a Corvane data directory",
                       store.root());
  }
  std::erase_if(entries, [&](const WbString& name) { return isKeptBy(kind, name); });
  std::ranges::stable_sort(entries, {}, stageOf);

  Removals removals(files, tally);
  for (const WbString& name : entries) {
    // What tells the next run to wipe again stays while anything is stuck.
    if (stageOf(name) >= WhackStage::VersionFile && removals.anyFailed()) break;
    removals.removeOrRename(store.directory(), name, stageOf(name) != WhackStage::Sentinel);
  }
  if (kind == WhackKind::Keeping) {
    thinClientStates(store, files, {WbString(std::u16string(store_names::kClientName))}, removals);
  }
  removals.raiseIfAnyFailed();
  recreate(store, files);
  return {listed ? WhackOutcome::Emptied : WhackOutcome::NotListed, tally.entries() - entriesBefore,
          tally.files() - filesBefore, foundEntries};
}

void thinClientStates(const Store& store, WbFileManager& files,
                      const std::vector<WbString>& keepList) {
  WipeTally tally;
  Removals removals(files, tally);
  thinClientStates(store, files, keepList, removals);
  removals.raiseIfAnyFailed();
}
