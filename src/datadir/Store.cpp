#include "datadir/Store.h"

#include <algorithm>

#include "base/platform/WbErrorCodes.h"

namespace {

using namespace store_names;

// The admin database's companions are not here, so "admin.syncdb-wal" alone does not mark a store.
constexpr std::array<std::u16string_view, 9> kStoreEntryNames{
    kVersionFile,        kAdminDatabase, kSchemaArchive, kOldAdminArchive, kClientData,
    kClientsWithChanges, kTruthSegments, kCleanupTime,   kConflictCount};

constexpr std::array<std::u16string_view, 3> kSayNothing{kCrashSentinel, kContents, kLog};

constexpr std::array<std::u16string_view, 2> kKeptByEveryWhack{kLog, kContents};

bool isCompanion(std::u16string_view name) {
  return std::ranges::find(kAdminDatabaseCompanions, name) != kAdminDatabaseCompanions.end();
}

}  // namespace

bool isKeptBy(WhackKind kind, const WbString& name) {
  const std::u16string_view characters = name.characters();
  if (std::ranges::find(kKeptByEveryWhack, characters) != kKeptByEveryWhack.end()) return true;
  if (kind == WhackKind::Full) return false;
  // "clientdata" is kept as an entry; the keeping wipe thins what is inside it separately.
  return characters == kAdminDatabase || characters == kSchemaArchive ||
         characters == kClientData || isCompanion(characters);
}

bool isStoreEntryName(const WbString& name) {
  return std::ranges::find(kStoreEntryNames, name.characters()) != kStoreEntryNames.end();
}

bool looksLikeSomebodysFiles(std::span<const WbString> entries) {
  bool hasTellingEntries = false;
  for (const WbString& name : entries) {
    // One store name settles it: "notes.txt" alone gives true, "notes.txt" with "TFSM" gives
    // false.
    if (isStoreEntryName(name)) return false;
    if (std::ranges::find(kSayNothing, name.characters()) == kSayNothing.end()) {
      hasTellingEntries = true;
    }
  }
  return hasTellingEntries;
}

WbString Store::path(std::u16string_view name) const {
  return root_.stringByAppendingPathComponent(WbString(std::u16string(name)));
}

const WbDirectoryHandle& Store::directory() const {
  if (!*directory_ || !(*directory_)->isOpen()) {
    std::optional<WbDirectoryHandle> opened = WbDirectoryHandle::openTreeAtPath(root_);
    *directory_ = opened ? std::move(*opened) : WbDirectoryHandle::unopened(root_, errno);
  }
  return **directory_;
}

bool Store::holdsAStoreEntry(WbFileManager& files) const {
  return std::ranges::any_of(kStoreEntryNames, [&](std::u16string_view name) {
    return files.attributesOfItemAt(directory(), storeEntry(name), nullptr).has_value();
  });
}
