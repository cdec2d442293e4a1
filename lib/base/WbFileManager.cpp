/*
 * Does file work through POSIX calls in two parallel forms: by path, and by the name of an entry
 * in an open WbDirectoryHandle. The forms that take a name check that the handle is open and the
 * name is one component before they use the descriptor. Where a WbError can be handed back, fail
 * or answerRemoval fills it and leaves errno set to match. Both kinds of removal run a
 * WbTreeRemover, whose unlink steps come back to the manager through TreeRemoverClient. Callers
 * reach a shared instance through defaultManager, which setDefaultManager can replace.
 */
#include "base/WbFileManager.h"
#include "base/WbFileIO.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <string_view>

#include "base/WbProcessInfo.h"
#include "base/WbTreeRemover.h"
#include "base/WbUniqueFd.h"
#include "base/platform/WbMoveWithoutReplacing.h"

constinit const WbString WbFileTypeDirectory{WbString::Literal{u"WbFileTypeDirectory"}};
constinit const WbString WbFileTypeRegular{WbString::Literal{u"WbFileTypeRegular"}};
constinit const WbString WbFileTypeSymbolicLink{WbString::Literal{u"WbFileTypeSymbolicLink"}};
constinit const WbString WbFileTypeUnknown{WbString::Literal{u"WbFileTypeUnknown"}};
constinit const WbString WbFilePosixPermissions{WbString::Literal{u"WbFilePosixPermissions"}};

namespace {

// Guards the replacementManager pointer, not the calls made on the manager it points to.
std::mutex replacementMutex;
std::shared_ptr<WbFileManager> replacementManager;

// Builds the error object, if one is wanted, and leaves errno as the failed
// call set it: callers read strerror(errno) right after a NO.
bool fail(int error, const char* operation, const WbString& path,
          std::shared_ptr<WbError>* errorOut) {
  if (errorOut) *errorOut = WbError::posixError(error, WbString(operation), path);
  // Set last, because building the error object may itself change errno.
  errno = error;
  return false;
}

// The fallback applies when there is no dictionary, no number under the key, or a value that is
// negative or has no exact signed form. Otherwise the low twelve bits count: 0100644 gives 0644,
// with the file type bits dropped.
mode_t modeFromAttributes(const WbDictionary* attributes, mode_t fallback) {
  if (!attributes) return fallback;
  const auto* number =
      dynamic_cast<const WbNumber*>(attributes->objectForKey(WbFilePosixPermissions).get());
  if (!number) return fallback;
  const auto value = number->exactSignedValue();
  if (!value || *value < 0) return fallback;
  return static_cast<mode_t>(*value) & 07777;
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir that counts an existing directory (or a link to one) as made.
int makeDirectory(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) == 0) return 0;
  // Saved first, because the stat inside isDirectory overwrites errno.
  const int error = errno;
  if (error == EEXIST && isDirectory(path)) return 0;
  return error;
}

int makeDirectoryWithParents(const std::string& path, mode_t mode) {
  // Trying the full path first settles the usual case, where the parents exist, in one call;
  // errors other than ENOENT would not be cured by making parents.
  const int error = makeDirectory(path, mode);
  if (error != ENOENT) return error;
  // Some parents are missing: make every prefix from the top down.
  for (std::size_t end = path.find('/', 1); end != std::string::npos;
       end = path.find('/', end + 1)) {
    // A doubled slash ends no new component. For "/a//b/c" the loop makes "/a", skips the second
    // slash, makes "/a//b", and the final call below makes "/a//b/c". The search starts at 1 so
    // that a leading slash does not yield an empty prefix.
    if (path[end - 1] == '/') continue;
    const int prefixError = makeDirectory(path.substr(0, end), mode);
    if (prefixError) return prefixError;
  }
  return makeDirectory(path, mode);
}

// A link is seen here just when the mode was read without following it. FIFOs, sockets and devices
// are reported as unknown.
WbString fileTypeOf(mode_t mode) {
  if (S_ISDIR(mode)) return WbFileTypeDirectory;
  if (S_ISLNK(mode)) return WbFileTypeSymbolicLink;
  if (S_ISREG(mode)) return WbFileTypeRegular;
  return WbFileTypeUnknown;
}

}  // namespace

// Connects one removal to the manager and to the optional handler. It owns neither, so both must
// outlive it; removeItem and removeEntry keep it on the stack for the length of the call.
class WbFileManager::TreeRemoverClient final : public WbTreeRemover::Client {
 public:
  TreeRemoverClient(WbFileManager& manager, WbFileManagerHandler* handler)
      : manager_(manager), handler_(handler) {}

  int unlinkEntryAt(int directoryFd, const char* name, bool isDirectory) override {
    return manager_.unlinkEntryAt(directoryFd, name, isDirectory);
  }
  void didRemoveFiles(std::size_t count) noexcept override {
    if (handler_) handler_->fileManagerDidRemoveFiles(count);
  }

 private:
  WbFileManager& manager_;
  WbFileManagerHandler* handler_;
};

namespace {

bool answerRemoval(const WbTreeRemover::Outcome& outcome, const WbString& path,
                   std::shared_ptr<WbError>* error) {
  if (outcome.error == 0) return true;
  // Without a mount point the error names the path the caller gave.
  if (outcome.mountPoint.empty()) return fail(outcome.error, "remove", path, error);
  if (error) {
    // The error's file path is the mount point that stopped the removal, while the message names
    // both it and the requested path.
    const WbString mountPoint(outcome.mountPoint);
    *error = std::make_shared<WbError>(
        WbString("WbPOSIXErrorDomain"), EXDEV,
        WbString::stringWithFormat("remove %@: %@ is a mount point; nothing on it was removed",
                                   path, mountPoint),
        mountPoint);
  }
  errno = EXDEV;
  return false;
}

// An entry of an open directory is named by one component: anything else
// would walk from the directory along a path again.
bool isEntryName(const WbString& name) { return name.isSinglePathComponent(); }

// Works on the result of either lstat or fstatat, so both attribute calls report the same fields.
// The owner is kept as an ID, and its name is looked up when asked for.
WbFileAttributes attributesFrom(const struct stat& st) {
  WbFileAttributes attributes;
  attributes.fileType = fileTypeOf(st.st_mode);
  attributes.ownerID = WbAccountID(st.st_uid);
  attributes.posixPermissions = st.st_mode & 07777;
  attributes.size = st.st_size;
  return attributes;
}

std::optional<std::vector<WbString>> listNames(DIR* stream, const WbString& path,
                                               std::shared_ptr<WbError>* error) {
  // Takes ownership of the stream, so callers must not close it, whichever way the listing ends.
  const std::unique_ptr<DIR, int (*)(DIR*)> closer(stream, ::closedir);
  std::vector<WbString> names;
  for (;;) {
    // readdir returns null both at the end and on failure, and leaves errno alone at the end.
    // Clearing it before each call lets the check after the loop tell the two apart.
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (!entry) break;
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  if (errno != 0) {
    fail(errno, "readdir", path, error);
    return std::nullopt;
  }
  return names;
}

}  // namespace

WbFileManager::WbFileManager() = default;
WbFileManager::~WbFileManager() = default;

WbFileManager& WbFileManager::defaultManager() {
  static WbFileManager real;
  std::lock_guard lock(replacementMutex);
  // The lock ends with this return and the reference does not keep a replacement alive, so its
  // owner must hold it for as long as callers use it.
  return replacementManager ? *replacementManager : real;
}

// A null manager brings back the built-in one.
void WbFileManager::setDefaultManager(std::shared_ptr<WbFileManager> manager) {
  std::lock_guard lock(replacementMutex);
  replacementManager = std::move(manager);
}

bool WbFileManager::fileExistsAtPath(const WbString& path) {
  struct stat st {};
  // stat follows links, so a dangling link counts as missing, as does an item that cannot be
  // reached for lack of permission.
  return ::stat(path.fileSystemRepresentation().c_str(), &st) == 0;
}

bool WbFileManager::createDirectoryAtPath(const WbString& path, bool withIntermediateDirectories,
                                          const WbDictionary* attributes,
                                          std::shared_ptr<WbError>* error) {
  const std::string fsPath = path.fileSystemRepresentation();
  // This is the mode requested from mkdir; the process umask still takes bits away, so 0777 under
  // a umask of 022 gives 0755.
  const mode_t mode = modeFromAttributes(attributes, 0777);
  if (!withIntermediateDirectories) {
    // In this form an existing directory is a failure with EEXIST, whereas the form with
    // intermediate directories accepts it.
    if (::mkdir(fsPath.c_str(), mode) == 0) return true;
    return fail(errno, "mkdir", path, error);
  }
  const int result = makeDirectoryWithParents(fsPath, mode);
  return result == 0 || fail(result, "mkdir", path, error);
}

bool WbFileManager::createFileAtPath(const WbString& path, const WbData* contents,
                                     const WbDictionary* attributes) {
  const std::string fsPath = path.fileSystemRepresentation();
  // O_NONBLOCK keeps a FIFO at the path from blocking the open; anything but
  // a regular file is refused.
  wb::UniqueFd fd = wb::keepIfRegularFile(wb::UniqueFd(
      ::open(fsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
             modeFromAttributes(attributes, 0666))));
  if (!fd) return false;
  // Null contents leave an empty file. After a failed write the file stays behind, truncated or
  // partly written.
  if (contents && !wb::writeAll(fd.get(), contents->bytes())) return false;
  // Closed by hand because some file systems report a write error as late as close. Releasing the
  // descriptor first keeps the destructor from closing it a second time.
  return ::close(fd.release()) == 0;
}

WbFileManagerHandler::~WbFileManagerHandler() = default;

bool WbFileManager::removeFileAtPath(const WbString& path, WbFileManagerHandler* handler) {
  // With no handler to notify, this is the plain removal, with the error object left out; errno
  // still tells why it failed.
  if (!handler) return removeItemAtPath(path, nullptr);
  return removeItem(path, handler, nullptr);
}

bool WbFileManager::removeItemAtPath(const WbString& path, std::shared_ptr<WbError>* error) {
  return removeItem(path, nullptr, error);
}

bool WbFileManager::removeItem(const WbString& path, WbFileManagerHandler* handler,
                               std::shared_ptr<WbError>* error) {
  // The client must be declared before the remover that refers to it, and it lives until the
  // outcome has been answered.
  TreeRemoverClient client(*this, handler);
  return answerRemoval(WbTreeRemover(client).removeItemAtPath(path.fileSystemRepresentation()),
                       path, error);
}

bool WbFileManager::moveItemAtPath(const WbString& source, const WbString& destination,
                                   std::shared_ptr<WbError>* error) {
  const int result = wb::moveWithoutReplacing(source.fileSystemRepresentation().c_str(),
                                              destination.fileSystemRepresentation().c_str());
  // The result is an error number, 0 for success. The error names the source, even when the
  // destination is what caused it.
  return result == 0 || fail(result, "rename", source, error);
}

std::optional<std::vector<WbString>> WbFileManager::contentsOfDirectoryAtPath(
    const WbString& path, std::shared_ptr<WbError>* error) {
  DIR* stream = ::opendir(path.fileSystemRepresentation().c_str());
  if (!stream) {
    fail(errno, "opendir", path, error);
    return std::nullopt;
  }
  return listNames(stream, path, error);
}

std::optional<WbFileAttributes> WbFileManager::attributesOfItemAtPath(
    const WbString& path, std::shared_ptr<WbError>* error) {
  struct stat st {};
  // lstat describes a link itself, not its target, which is how the symbolic link type can be
  // reported.
  if (::lstat(path.fileSystemRepresentation().c_str(), &st) != 0) {
    fail(errno, "lstat", path, error);
    return std::nullopt;
  }
  return attributesFrom(st);
}

std::optional<WbDirectoryHandle> WbFileManager::openDirectoryAt(const WbDirectoryHandle& directory,
                                                                const WbString& name,
                                                                std::shared_ptr<WbError>* error) {
  const WbString path = directory.pathOf(name);
  if (!directory.isOpen() || !isEntryName(name)) {
    // A closed handle passes on the error that kept it from opening; EINVAL is left for a bad name
    // in an open directory.
    fail(directory.isOpen() ? EINVAL : directory.openError(), "open", path, error);
    return std::nullopt;
  }
  // O_NOFOLLOW refuses a link under this name, so the handle cannot lead out of the tree through
  // one.
  wb::UniqueFd opened(::openat(directory.descriptor(), name.fileSystemRepresentation().c_str(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!opened) {
    fail(errno, "open", path, error);
    return std::nullopt;
  }
  bool sameMount = false;
  // The check is made on the descriptor already opened, so a later change of the name cannot
  // affect it. It compares with the top of the tree, not with the immediate parent.
  if (const int result =
          WbTreeRemover::sameMount(opened.get(), directory.treeDescriptor(), &sameMount)) {
    fail(result, "open", path, error);
    return std::nullopt;
  }
  if (!sameMount) {
    fail(EXDEV, "open", path, error);
    return std::nullopt;
  }
  // The new handle inherits the tree, so directories opened below it are compared with the same
  // top.
  return directory.child(std::move(opened), name);
}

bool WbFileManager::fileExistsAt(const WbDirectoryHandle& directory, const WbString& name) {
  struct stat st {};
  // Flags of 0 follow a link, matching fileExistsAtPath: a dangling link is reported as missing.
  return directory.isOpen() && isEntryName(name) &&
         ::fstatat(directory.descriptor(), name.fileSystemRepresentation().c_str(), &st, 0) == 0;
}

bool WbFileManager::createDirectoryAt(const WbDirectoryHandle& directory, const WbString& name,
                                      const WbDictionary* attributes,
                                      std::shared_ptr<WbError>* error) {
  const WbString path = directory.pathOf(name);
  if (!directory.isOpen()) return fail(directory.openError(), "mkdir", path, error);
  if (!isEntryName(name)) return fail(EINVAL, "mkdir", path, error);
  const std::string entry = name.fileSystemRepresentation();
  if (::mkdirat(directory.descriptor(), entry.c_str(), modeFromAttributes(attributes, 0777)) == 0) {
    return true;
  }
  // Kept because the fstatat below may replace errno, and the failure reported should be that of
  // mkdirat.
  const int result = errno;
  struct stat st {};
  // An existing directory counts as success, but a link to one does not: the entry is examined
  // without following it, so EEXIST stands.
  if (result == EEXIST &&
      ::fstatat(directory.descriptor(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(st.st_mode)) {
    return true;
  }
  return fail(result, "mkdir", path, error);
}

bool WbFileManager::createFileAt(const WbDirectoryHandle& directory, const WbString& name,
                                 const WbData* contents, const WbDictionary* attributes) {
  if (!directory.isOpen() || !isEntryName(name)) {
    // There is no error object here, so errno carries the reason, just as after a failed open.
    errno = directory.isOpen() ? EINVAL : directory.openError();
    return false;
  }
  // The flags and the type check match createFileAtPath; the difference is that the name is
  // resolved from the descriptor.
  wb::UniqueFd fd = wb::keepIfRegularFile(
      wb::UniqueFd(::openat(directory.descriptor(), name.fileSystemRepresentation().c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                            modeFromAttributes(attributes, 0666))));
  if (!fd) return false;
  if (contents && !wb::writeAll(fd.get(), contents->bytes())) return false;
  return ::close(fd.release()) == 0;
}

bool WbFileManager::removeFileAt(const WbDirectoryHandle& directory, const WbString& name,
                                 WbFileManagerHandler* handler) {
  if (!handler) return removeItemAt(directory, name, nullptr);
  return removeEntry(directory, name, handler, nullptr);
}

bool WbFileManager::removeItemAt(const WbDirectoryHandle& directory, const WbString& name,
                                 std::shared_ptr<WbError>* error) {
  return removeEntry(directory, name, nullptr, error);
}

bool WbFileManager::removeEntry(const WbDirectoryHandle& directory, const WbString& name,
                                WbFileManagerHandler* handler, std::shared_ptr<WbError>* error) {
  // Built for messages and the remover's reports; the entry itself is found through the descriptor
  // and name.
  const WbString path = directory.pathOf(name);
  if (!directory.isOpen()) return fail(directory.openError(), "remove", path, error);
  if (!isEntryName(name)) return fail(EINVAL, "remove", path, error);
  TreeRemoverClient client(*this, handler);
  // The remover gets the tree's top as well as the parent directory, so that the mount rule is
  // measured from the top even for a handle several levels down.
  return answerRemoval(WbTreeRemover(client).removeEntryAt(
                           directory.descriptor(), name.fileSystemRepresentation(),
                           path.fileSystemRepresentation(), directory.treeDescriptor()),
                       path, error);
}

bool WbFileManager::moveItemAt(const WbDirectoryHandle& directory, const WbString& source,
                               const WbString& destination, std::shared_ptr<WbError>* error) {
  const WbString path = directory.pathOf(source);
  if (!directory.isOpen()) return fail(directory.openError(), "rename", path, error);
  // Both names must be single components, which keeps the move within this one directory.
  if (!isEntryName(source) || !isEntryName(destination)) return fail(EINVAL, "rename", path, error);
  const int result =
      wb::moveWithoutReplacingAt(directory.descriptor(), source.fileSystemRepresentation().c_str(),
                                 destination.fileSystemRepresentation().c_str());
  return result == 0 || fail(result, "rename", path, error);
}

std::optional<std::vector<WbString>> WbFileManager::contentsOfDirectory(
    const WbDirectoryHandle& directory, std::shared_ptr<WbError>* error) {
  if (!directory.isOpen()) {
    fail(directory.openError(), "opendir", directory.path(), error);
    return std::nullopt;
  }
  // A listing of its own: reading the handle's descriptor would move the
  // position that every other listing of it starts from.
  const int fd = ::openat(directory.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* stream = fd < 0 ? nullptr : ::fdopendir(fd);
  if (!stream) {
    // fdopendir takes over the descriptor when it succeeds. When it fails the descriptor is still
    // ours to close, and errno is saved first because close may change it.
    const int result = errno;
    if (fd >= 0) ::close(fd);
    fail(result, "opendir", directory.path(), error);
    return std::nullopt;
  }
  return listNames(stream, directory.path(), error);
}

std::optional<WbFileAttributes> WbFileManager::attributesOfItemAt(
    const WbDirectoryHandle& directory, const WbString& name, std::shared_ptr<WbError>* error) {
  struct stat st {};
  if (!directory.isOpen() || !isEntryName(name)) {
    fail(directory.isOpen() ? EINVAL : directory.openError(), "lstat", directory.pathOf(name),
         error);
    return std::nullopt;
  }
  // Like lstat, this reports on a link instead of its target.
  if (::fstatat(directory.descriptor(), name.fileSystemRepresentation().c_str(), &st,
                AT_SYMLINK_NOFOLLOW) != 0) {
    fail(errno, "lstat", directory.pathOf(name), error);
    return std::nullopt;
  }
  return attributesFrom(st);
}

WbString WbFileAttributes::fileOwnerAccountName() const { return WbAccountNameForID(ownerID); }

WbString WbFileManager::className() const { return WbString("WbFileManager"); }

int WbFileManager::unlinkEntryAt(int directoryFd, const char* name, bool isDirectory) {
  // unlinkat refuses a directory unless AT_REMOVEDIR is given, and with that flag the directory
  // must be empty. The error is returned as a number, the form that the tree remover's client
  // passes on.
  return ::unlinkat(directoryFd, name, isDirectory ? AT_REMOVEDIR : 0) == 0 ? 0 : errno;
}
