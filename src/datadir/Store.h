#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "base/WbDirectoryHandle.h"
#include "base/WbFileManager.h"
#include "base/WbString.h"

// What a Corvane store holds directly in its data directory. Every name the
// tool uses for an entry of the store is here, and only here.
namespace store_names {
inline constexpr std::u16string_view kVersionFile = u"data.version";
inline constexpr std::u16string_view kCrashSentinel = u"storeliftCrashSentinel";
inline constexpr std::u16string_view kAdminDatabase = u"admin.syncdb";
inline constexpr std::u16string_view kSchemaArchive = u"schemas.adminarchive";
inline constexpr std::u16string_view kOldAdminArchive = u"palimo.adminarchive";
inline constexpr std::u16string_view kClientData = u"clientdata";
inline constexpr std::u16string_view kClientsWithChanges = u"ClientsWithChanges";
inline constexpr std::u16string_view kTruthSegments = u"TFSM";
inline constexpr std::u16string_view kCleanupTime = u"cleanup.time";
inline constexpr std::u16string_view kConflictCount = u"conflict.count";
inline constexpr std::u16string_view kLog = u"corvane.log";
inline constexpr std::u16string_view kContents = u"Contents";
// SQLite's files beside the admin database. A kept database keeps them:
// deleting the hot journal of a database whose writer died mid-transaction
// leaves it corrupted.
inline constexpr std::array<std::u16string_view, 3> kAdminDatabaseCompanions{
    u"admin.syncdb-journal", u"admin.syncdb-wal", u"admin.syncdb-shm"};
// In a client's directory: the one file a keeping wipe spares besides the
// client's states.
inline constexpr std::u16string_view kClientName = u"clientname.txt";
// The files the run replaces atomically, whose killed writers may have left
// temporaries behind.
inline constexpr std::array<std::u16string_view, 2> kAtomicallyWritten{kVersionFile,
                                                                       kConflictCount};
}  // namespace store_names

// The two wipes: the full one keeps only what no wipe removes; the keeping
// one also keeps the admin data and thins the client states.
enum class WhackKind { Full, Keeping };

// Names directly in the data directory that a wipe of that kind keeps.
[[nodiscard]] bool isKeptBy(WhackKind kind, const WbString& name);

// Names that only a Corvane store holds. A directory with entries but none
// of these is somebody's files (a home directory given as -DataDirectory),
// and emptying it would destroy them.
[[nodiscard]] bool isStoreEntryName(const WbString& name);

// A directory listing with entries of which none is the store's own. The
// crash sentinel, "Contents" and "corvane.log" do not count either way: the
// tool itself may have put them there (the framework's log creates
// "corvane.log" in the default data directory), so a directory that holds
// only these is as good as empty.
[[nodiscard]] bool looksLikeSomebodysFiles(std::span<const WbString> entries);

// The name of a store entry as the file manager takes it.
inline WbString storeEntry(std::u16string_view name) { return WbString(std::u16string(name)); }

// The data directory a run works on. All work on the store goes through
// directory(), never through the path again: a run hands it the directory it
// locked before its first step, so that a rename of the path, or a link put
// in its place, cannot lead a step out of the store. The path is what
// messages name the store by.
class Store {
 public:
  // A store known by its path only (a dry run, a look, a test) opens its
  // directory when first asked for it, and keeps it from then on.
  explicit Store(WbString root)
      : root_(std::move(root)), directory_(std::make_shared<std::optional<WbDirectoryHandle>>()) {}

  const WbString& root() const { return root_; }
  // The data directory; one that is not open (it does not exist yet) fails
  // every operation with the error of its opening.
  [[nodiscard]] const WbDirectoryHandle& directory() const;
  // From now on the store is this directory, whatever the path names; copies
  // of the store made before share it.
  void workThrough(WbDirectoryHandle directory) { *directory_ = std::move(directory); }
  // The path that messages name the entry of that name by.
  [[nodiscard]] WbString path(std::u16string_view name) const;
  // Whether any of the store's own names exists in the directory, looked up
  // one by one, for when the directory itself cannot be listed.
  [[nodiscard]] bool holdsAStoreEntry(WbFileManager& files) const;

 private:
  WbString root_;
  std::shared_ptr<std::optional<WbDirectoryHandle>> directory_;
};
