/*
 * Decides from the names in a directory whether it is a store, somebody's files or as good as
 * empty. With a listing, looksLikeSomebodysFiles puts the names through the two name tests, which
 * compare them exactly, case included. Without one, holdsAStoreEntry looks the fixed names up
 * through the default file manager.
 */
#include "datadir/StoreEntries.h"

#include <algorithm>
#include <array>

#include "base/WbFileManager.h"

namespace {

constexpr std::array<std::u16string_view, 9> kStoreEntryNames{u"data.version",
                                                              u"admin.syncdb",
                                                              u"schemas.adminarchive",
                                                              u"palimo.adminarchive",
                                                              u"clientdata",
                                                              u"ClientsWithChanges",
                                                              u"TFSM",
                                                              u"cleanup.time",
                                                              u"conflict.count"};

}  // namespace

bool isStoreEntryName(const WbString& name) {
  return std::ranges::find(kStoreEntryNames, name.characters()) != kStoreEntryNames.end();
}

bool saysNothingAboutTheDirectory(const WbString& name) {
  const std::u16string_view characters = name.characters();
  return characters == u"storeliftCrashSentinel" || characters == u"Contents" ||
         characters == u"corvane.log";
}

// An empty listing gives false, and so does one with just "corvane.log" and "Contents".
bool looksLikeSomebodysFiles(std::span<const WbString> entries) {
  bool hasTellingEntries = false;
  for (const WbString& name : entries) {
    // Returns at once because a store name outweighs any stranger: "notes.txt" and "TFSM" give
    // false in either order.
    if (isStoreEntryName(name)) return false;
    if (!saysNothingAboutTheDirectory(name)) hasTellingEntries = true;
  }
  return hasTellingEntries;
}

bool holdsAStoreEntry(const WbString& directory) {
  WbFileManager& manager = WbFileManager::defaultManager();
  // Stops at the first name found; a lookup that fails counts as absent, so false does not prove
  // the directory empty.
  return std::ranges::any_of(kStoreEntryNames, [&](std::u16string_view name) {
    return manager
        .attributesOfItemAtPath(
            directory.stringByAppendingPathComponent(WbString(std::u16string(name))), nullptr)
        .has_value();
  });
}
