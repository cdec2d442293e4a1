#include "datadir/DryRunRecorder.h"

#include <filesystem>
#include <system_error>

#include "base/WbError.h"
#include "base/platform/WbAccount.h"
#include "base/platform/WbErrorCodes.h"
#include "base/platform/WbPermissions.h"
#include "base/platform/WbRemovalCensus.h"

namespace {

// One spelling per path: the run builds paths by appending components, but
// the data directory itself comes from the command line as typed.
std::string keyOf(const WbString& path) {
  // "/data//a/./b/" becomes "/data/a/b": empty and "." components are dropped. A ".." is kept as
  // an ordinary component and not resolved.
  const std::string given = path.fileSystemRepresentation();
  std::string key;
  std::size_t start = 0;
  while (start <= given.size()) {
    std::size_t end = given.find('/', start);
    if (end == std::string::npos) end = given.size();
    const std::string_view component(given.data() + start, end - start);
    if (start == 0 && component.empty()) {
      key = "/";
    } else if (!component.empty() && component != ".") {
      // The root already ends in a slash; a second one would give "//data", which matches no other
      // key.
      if (!key.empty() && key.back() != '/') key += '/';
      key += component;
    }
    start = end + 1;
  }
  return key.empty() ? std::string(".") : key;
}

// Nothing above "/" or a relative path's first component.
std::optional<std::string> parentOf(const std::string& key) {
  // "/data/a" gives "/data", "/data" gives "/", and "data" gives nothing, which ends the climb in
  // answerFor.
  const std::size_t slash = key.rfind('/');
  if (slash == std::string::npos || key == "/") return std::nullopt;
  return slash == 0 ? std::string("/") : key.substr(0, slash);
}

// The slash test keeps "/data2" from counting as below "/data". A key is not below itself.
bool isBelow(const std::string& key, const std::string& ancestor) {
  if (ancestor == "/") return key.size() > 1 && key.front() == '/';
  return key.size() > ancestor.size() && key.starts_with(ancestor) && key[ancestor.size()] == '/';
}

// Sets errno as well as the error object, since callers such as raiseLayoutFailure read only
// errno. It is set last, so that building the error cannot overwrite it. The constant false lets
// callers return the call directly.
bool fail(int errorNumber, const char* operation, const WbString& path,
          std::shared_ptr<WbError>* error) {
  if (error) *error = WbError::posixError(errorNumber, operation, path);
  errno = errorNumber;
  return false;
}

WbFileAttributes madeHere(const WbString& type, WbPermissions mode) {
  WbFileAttributes attributes;
  attributes.fileType = type;
  attributes.ownerID = WbThisAccountID();
  attributes.posixPermissions = mode;
  return attributes;
}

}  // namespace

// Climbs from the path towards the root and stops at the nearest record, so a change recorded
// inside a moved directory wins over the move itself.
DryRunRecorder::Answer DryRunRecorder::answerFor(const std::string& key) const {
  std::optional<std::string> at = key;
  while (at) {
    const auto found = changes_.find(*at);
    if (found != changes_.end()) {
      const Change& change = found->second;
      // The item has not really moved, so the rest of the path is appended to its source: with
      // /d/a moved to /d/b, a question about /d/b/x goes to the disk at /d/a/x.
      if (change.state == Change::State::MovedHere) {
        return {Answer::From::Disk, change.source + key.substr(at->size())};
      }
      // Below a removed entry, or in a directory made here that nothing was
      // recorded in, there is nothing.
      if (*at != key || change.state == Change::State::Removed) return {Answer::From::Absent, {}};
      return {
          change.state == Change::State::Directory ? Answer::From::Directory : Answer::From::File,
          {}};
    }
    at = parentOf(*at);
  }
  // Nothing is recorded here or higher up, so the path stands for itself on disk.
  return {Answer::From::Disk, key};
}

void DryRunRecorder::setChange(const std::string& key, Change change) {
  auto below = changes_.upper_bound(key);
  while (below != changes_.end() && isBelow(below->first, key)) below = changes_.erase(below);
  changes_[key] = std::move(change);
}

// Asks for attributes because fileExistsAtPath says no to a link whose target is gone, though the
// link still takes up the name.
bool DryRunRecorder::entryIsPresent(const WbString& path) {
  return attributesOfItemAtPath(path, nullptr).has_value();
}

bool DryRunRecorder::fileExistsAtPath(const WbString& path) {
  const Answer answer = answerFor(keyOf(path));
  switch (answer.from) {
    case Answer::From::Absent:
      return false;
    case Answer::From::Directory:
    case Answer::From::File:
      return true;
    case Answer::From::Disk:
      break;
  }
  return disk_.fileExistsAtPath(WbString(answer.diskPath));
}

std::optional<WbFileAttributes> DryRunRecorder::attributesOfItemAtPath(
    const WbString& path, std::shared_ptr<WbError>* error) {
  const Answer answer = answerFor(keyOf(path));
  switch (answer.from) {
    case Answer::From::Absent:
      fail(ENOENT, "lstat", path, error);
      return std::nullopt;
    case Answer::From::Directory:
      return madeHere(WbFileTypeDirectory, WbOwnerOnlyDirectoryPermissions);
    case Answer::From::File:
      return madeHere(WbFileTypeRegular, WbOwnerOnlyFilePermissions);
    case Answer::From::Disk:
      break;
  }
  return disk_.attributesOfItemAtPath(WbString(answer.diskPath), error);
}

std::optional<std::vector<WbString>> DryRunRecorder::contentsOfDirectoryAtPath(
    const WbString& path, std::shared_ptr<WbError>* error) {
  const std::string key = keyOf(path);
  const Answer answer = answerFor(key);
  std::vector<WbString> names;
  switch (answer.from) {
    case Answer::From::Absent:
      fail(ENOENT, "opendir", path, error);
      return std::nullopt;
    case Answer::From::File:
      fail(ENOTDIR, "opendir", path, error);
      return std::nullopt;
    case Answer::From::Directory:
      break;
    case Answer::From::Disk: {
      // For a moved directory the names come from its source on disk, while the recorded changes
      // are looked up under the path it has now.
      auto listed = disk_.contentsOfDirectoryAtPath(WbString(answer.diskPath), error);
      if (!listed) return listed;
      names = std::move(*listed);
      break;
    }
  }
  // The recorded changes directly in the directory.
  for (auto change = changes_.upper_bound(key);
       change != changes_.end() && isBelow(change->first, key); ++change) {
    const std::string& changed = change->first;
    // Deeper changes belong to the listing of a subdirectory.
    if (parentOf(changed) != key) continue;
    const WbString name(std::string_view(changed).substr(changed.rfind('/') + 1));
    // The name goes first in either case, so an entry both on disk and recorded is not listed
    // twice. With "a" and "b" on disk, "a" removed and "c" created, the result is "b" and "c".
    std::erase(names, name);
    if (change->second.state != Change::State::Removed) names.push_back(name);
  }
  return names;
}

bool DryRunRecorder::createDirectoryAtPath(const WbString& path, bool withIntermediateDirectories,
                                           const WbDictionary* attributes,
                                           std::shared_ptr<WbError>* error) {
  const std::string key = keyOf(path);
  if (fileExistsAtPath(path)) {
    const Answer answer = answerFor(key);
    std::error_code ignored;
    // An existing directory is a success and adds no action. is_directory follows links, so a link
    // to a directory passes too; its error code overload turns a failed look into "not a
    // directory" instead of an exception.
    if (answer.from == Answer::From::Directory ||
        (answer.from == Answer::From::Disk &&
         std::filesystem::is_directory(answer.diskPath, ignored))) {
      return true;
    }
    return fail(EEXIST, "mkdir", path, error);
  }
  // A dangling link takes up the name.
  if (entryIsPresent(path)) return fail(EEXIST, "mkdir", path, error);
  // Parents are recorded before the child, in the order they would be made: for /s/a/b with only
  // /s present, /s/a comes first. If a parent fails, its error and errno are passed on.
  if (const std::optional<std::string> parent = parentOf(key)) {
    const WbString parentPath(*parent);
    if (!fileExistsAtPath(parentPath)) {
      if (!withIntermediateDirectories) return fail(ENOENT, "mkdir", path, error);
      if (!createDirectoryAtPath(parentPath, true, attributes, error)) return false;
    }
  }
  setChange(key, {Change::State::Directory, {}});
  record({PlannedAction::Kind::CreateDirectory, path, {}, 0, false});
  return true;
}

bool DryRunRecorder::createFileAtPath(const WbString& path, const WbData* /*contents*/,
                                      const WbDictionary* /*attributes*/) {
  const std::string key = keyOf(path);
  const std::optional<WbFileAttributes> existing = attributesOfItemAtPath(path, nullptr);
  if (existing) {
    // Only a regular file's content is replaced, in place; a link there is
    // never followed.
    if (existing->fileType != WbFileTypeRegular) return fail(EEXIST, "open", path, nullptr);
    // The map needs no change, as the path goes on answering as a regular file.
    record({PlannedAction::Kind::Write, path, {}, 0, false});
    return true;
  }
  // Missing parents are not created here, unlike in createDirectoryAtPath. With no error
  // parameter, errno alone carries the reason.
  const std::optional<std::string> parent = parentOf(key);
  if (parent && !fileExistsAtPath(WbString(*parent))) return fail(ENOENT, "open", path, nullptr);
  setChange(key, {Change::State::File, {}});
  record({PlannedAction::Kind::CreateFile, path, {}, 0, false});
  return true;
}

bool DryRunRecorder::removeEntry(const WbString& path) {
  if (!entryIsPresent(path)) {
    errno = ENOENT;
    return false;
  }
  // A removal is stored even for something made during this run. Merely dropping the record would
  // let a disk item removed earlier at the same path show through again.
  setChange(keyOf(path), {Change::State::Removed, {}});
  record({PlannedAction::Kind::Remove, path, {}, 0, false});
  return true;
}

// The handler hears of the files the real removal would delete: those on
// disk beneath what the path answers from, or the one file the dry run made
// there. What the run recorded as removed below that path is not taken off.
bool DryRunRecorder::removeFileAtPath(const WbString& path, WbFileManagerHandler* handler) {
  if (handler && entryIsPresent(path)) {
    const Answer answer = answerFor(keyOf(path));
    if (answer.from == Answer::From::Disk) {
      wb::countRemovalAtPath(WbString(std::string_view(answer.diskPath)), *handler);
    } else if (answer.from == Answer::From::File) {
      handler->fileManagerDidRemoveFiles(1);
    }
  }
  return removeEntry(path);
}

bool DryRunRecorder::removeItemAtPath(const WbString& path, std::shared_ptr<WbError>* error) {
  if (removeEntry(path)) return true;
  return fail(ENOENT, "remove", path, error);
}

bool DryRunRecorder::moveItemAtPath(const WbString& source, const WbString& destination,
                                    std::shared_ptr<WbError>* error) {
  if (!entryIsPresent(source)) return fail(ENOENT, "rename", source, error);
  // An occupied destination is refused, never replaced, even if only a dangling link is there.
  if (entryIsPresent(destination)) return fail(EEXIST, "rename", destination, error);
  const std::string sourceKey = keyOf(source);
  // Has to be asked before the source is marked as removed below; afterwards the answer would be
  // Absent and the disk path lost.
  const Answer moved = answerFor(sourceKey);
  Change arrived;
  switch (moved.from) {
    case Answer::From::Directory:
      arrived.state = Change::State::Directory;
      break;
    case Answer::From::File:
      arrived.state = Change::State::File;
      break;
    case Answer::From::Absent:
    case Answer::From::Disk:
      // diskPath is the place on the real disk, not the last planned one: after /a to /b and /b to
      // /c, the record at /c still names /a. Absent cannot occur, as the source was found above.
      arrived = {Change::State::MovedHere, moved.diskPath};
      break;
  }
  setChange(sourceKey, {Change::State::Removed, {}});
  setChange(keyOf(destination), std::move(arrived));
  record({PlannedAction::Kind::Move, source, destination, 0, false});
  return true;
}

std::optional<WbDirectoryHandle> DryRunRecorder::openDirectoryAt(const WbDirectoryHandle& directory,
                                                                 const WbString& name,
                                                                 std::shared_ptr<WbError>* error) {
  const WbString path = directory.pathOf(name);
  const std::optional<WbFileAttributes> attributes = attributesOfItemAtPath(path, error);
  if (!attributes) return std::nullopt;
  // Opened without following a link, as the real one is, which the system
  // refuses as not a directory.
  if (attributes->fileType != WbFileTypeDirectory) {
    fail(ENOTDIR, "open", path, error);
    return std::nullopt;
  }
  return WbDirectoryHandle::unopened(path, EBADF);
}

bool DryRunRecorder::fileExistsAt(const WbDirectoryHandle& directory, const WbString& name) {
  return fileExistsAtPath(directory.pathOf(name));
}

bool DryRunRecorder::createDirectoryAt(const WbDirectoryHandle& directory, const WbString& name,
                                       const WbDictionary* attributes,
                                       std::shared_ptr<WbError>* error) {
  return createDirectoryAtPath(directory.pathOf(name), false, attributes, error);
}

bool DryRunRecorder::createFileAt(const WbDirectoryHandle& directory, const WbString& name,
                                  const WbData* contents, const WbDictionary* attributes) {
  return createFileAtPath(directory.pathOf(name), contents, attributes);
}

bool DryRunRecorder::removeFileAt(const WbDirectoryHandle& directory, const WbString& name,
                                  WbFileManagerHandler* handler) {
  return removeFileAtPath(directory.pathOf(name), handler);
}

bool DryRunRecorder::removeItemAt(const WbDirectoryHandle& directory, const WbString& name,
                                  std::shared_ptr<WbError>* error) {
  return removeItemAtPath(directory.pathOf(name), error);
}

bool DryRunRecorder::moveItemAt(const WbDirectoryHandle& directory, const WbString& source,
                                const WbString& destination, std::shared_ptr<WbError>* error) {
  return moveItemAtPath(directory.pathOf(source), directory.pathOf(destination), error);
}

std::optional<std::vector<WbString>> DryRunRecorder::contentsOfDirectory(
    const WbDirectoryHandle& directory, std::shared_ptr<WbError>* error) {
  return contentsOfDirectoryAtPath(directory.path(), error);
}

std::optional<WbFileAttributes> DryRunRecorder::attributesOfItemAt(
    const WbDirectoryHandle& directory, const WbString& name, std::shared_ptr<WbError>* error) {
  return attributesOfItemAtPath(directory.pathOf(name), error);
}

void DryRunRecorder::planWrite(const WbString& path, const WbString& content) {
  // Taken before the change is recorded; after it, an entry would be found every time.
  const bool replaces = entryIsPresent(path);
  // Whatever was at the path, a link included, answers as a regular file from here on.
  setChange(keyOf(path), {Change::State::File, {}});
  record({PlannedAction::Kind::Write, path, content, 0, replaces});
}

// A client identifier is no path, so this and the plan calls below leave later file answers as
// they are.
void DryRunRecorder::planUnregisterClient(const WbString& clientId) {
  record({PlannedAction::Kind::UnregisterClient, clientId, {}, 0, false});
}

void DryRunRecorder::planRefreshClient(const WbString& clientId) {
  record({PlannedAction::Kind::RefreshClient, clientId, {}, 0, false});
}

void DryRunRecorder::planImport(const WbString& archive, const WbString& database,
                                std::size_t clients) {
  record({PlannedAction::Kind::ImportClients, archive, database, clients, false});
}

void DryRunRecorder::planNotification(const WbString& name) {
  record({PlannedAction::Kind::PostNotification, name, {}, 0, false});
}

void DryRunRecorder::planWarning(const WbString& message) {
  record({PlannedAction::Kind::Warning, message, {}, 0, false});
}

// Only adds the reason to the list; it neither raises nor stops further recording.
void DryRunRecorder::planFailure(const WbString& reason) {
  record({PlannedAction::Kind::Failure, reason, {}, 0, false});
}

WbString DryRunRecorder::className() const { return "DryRunRecorder"; }
