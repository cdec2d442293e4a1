#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/WbFileManager.h"
#include "base/WbString.h"
#include "datadir/VersionFile.h"

// One thing a run would do to the store or tell others.
struct PlannedAction {
  enum class Kind {
    CreateDirectory,
    CreateFile,
    Remove,
    Move,
    Write,
    UnregisterClient,
    RefreshClient,
    ImportClients,
    PostNotification,
    Warning,
    Failure,
  };
  Kind kind = Kind::Remove;
  // The path; for the clients their identifier, for a notification its
  // name, for a warning or a failure the message.
  WbString subject;
  // Move: the destination. Write: the text written. ImportClients: the
  // admin database the clients go into.
  WbString object;
  // ImportClients: how many.
  std::size_t count = 0;
  // Write: the file replaces an item that was at the path (the write is
  // atomic, so the old item goes).
  bool replaces = false;
};

// The file manager of a dry run: every change it is asked for is recorded in
// order instead of made, and later questions are answered as if the changes
// had been made, so that the run's own decisions carry on from there. What a
// run changes past a file manager (SQLite, the atomic writes, the
// notifications) reaches it through the plan* calls of the dry run's effects
// (RecordedRunEffects).
//
// Removals always succeed here: whether the real one would have to move an
// entry aside (a mount point below it, an entry it may not delete) is not
// told in advance.
class DryRunRecorder : public WbFileManager {
 public:
  explicit DryRunRecorder(WbFileManager& disk) : disk_(disk) {}

  bool fileExistsAtPath(const WbString& path) override;
  bool createDirectoryAtPath(const WbString& path, bool withIntermediateDirectories,
                             const WbDictionary* attributes,
                             std::shared_ptr<WbError>* error) override;
  bool createFileAtPath(const WbString& path, const WbData* contents,
                        const WbDictionary* attributes) override;
  bool removeFileAtPath(const WbString& path, WbFileManagerHandler* handler) override;
  bool removeItemAtPath(const WbString& path, std::shared_ptr<WbError>* error) override;
  bool moveItemAtPath(const WbString& source, const WbString& destination,
                      std::shared_ptr<WbError>* error) override;
  std::optional<std::vector<WbString>> contentsOfDirectoryAtPath(
      const WbString& path, std::shared_ptr<WbError>* error) override;
  std::optional<WbFileAttributes> attributesOfItemAtPath(const WbString& path,
                                                         std::shared_ptr<WbError>* error) override;
  // An entry of a directory is recorded and answered by its path: the record
  // is of paths, and a directory that the run would make has no handle of
  // its own. Whether a directory is on another mount is not told.
  std::optional<WbDirectoryHandle> openDirectoryAt(const WbDirectoryHandle& directory,
                                                   const WbString& name,
                                                   std::shared_ptr<WbError>* error) override;
  bool fileExistsAt(const WbDirectoryHandle& directory, const WbString& name) override;
  bool createDirectoryAt(const WbDirectoryHandle& directory, const WbString& name,
                         const WbDictionary* attributes, std::shared_ptr<WbError>* error) override;
  bool createFileAt(const WbDirectoryHandle& directory, const WbString& name,
                    const WbData* contents, const WbDictionary* attributes) override;
  bool removeFileAt(const WbDirectoryHandle& directory, const WbString& name,
                    WbFileManagerHandler* handler) override;
  bool removeItemAt(const WbDirectoryHandle& directory, const WbString& name,
                    std::shared_ptr<WbError>* error) override;
  bool moveItemAt(const WbDirectoryHandle& directory, const WbString& source,
                  const WbString& destination, std::shared_ptr<WbError>* error) override;
  std::optional<std::vector<WbString>> contentsOfDirectory(
      const WbDirectoryHandle& directory, std::shared_ptr<WbError>* error) override;
  std::optional<WbFileAttributes> attributesOfItemAt(const WbDirectoryHandle& directory,
                                                     const WbString& name,
                                                     std::shared_ptr<WbError>* error) override;
  WbString className() const override;

  // Whether an entry (a link counts as one) would be at the path.
  [[nodiscard]] bool entryIsPresent(const WbString& path);

  // An atomic replacement of the file's content.
  void planWrite(const WbString& path, const WbString& content);
  void planUnregisterClient(const WbString& clientId);
  void planRefreshClient(const WbString& clientId);
  void planImport(const WbString& archive, const WbString& database, std::size_t clients);
  void planNotification(const WbString& name);
  // A line the run would log at the warning level, and the error line of a
  // run that would fail.
  void planWarning(const WbString& message);
  void planFailure(const WbString& reason);

  [[nodiscard]] const std::vector<PlannedAction>& actions() const { return actions_; }

 private:
  // What the recorded changes left at a path. A directory or file made here
  // starts empty; a moved item is the one still on disk at the source.
  struct Change {
    enum class State { Removed, Directory, File, MovedHere } state = State::Removed;
    std::string source;
  };
  // How a path answers: from the recorded changes, or from the disk at a
  // path (the source of a move for what was moved).
  struct Answer {
    enum class From { Absent, Directory, File, Disk } from = From::Disk;
    std::string diskPath;
  };

  [[nodiscard]] Answer answerFor(const std::string& key) const;
  void record(PlannedAction action) { actions_.push_back(std::move(action)); }
  // Marks the path as changed, forgetting the changes recorded below it.
  void setChange(const std::string& key, Change change);
  [[nodiscard]] bool removeEntry(const WbString& path);

  WbFileManager& disk_;
  std::map<std::string, Change> changes_;
  std::vector<PlannedAction> actions_;
};
