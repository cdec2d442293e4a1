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

#include "base/WbMoveWithoutReplacing.h"
#include "base/WbProcessInfo.h"
#include "base/WbTreeRemover.h"
#include "base/WbUniqueFd.h"

constinit const WbString WbFileTypeDirectory{WbString::Literal{u"WbFileTypeDirectory"}};
constinit const WbString WbFileTypeRegular{WbString::Literal{u"WbFileTypeRegular"}};
constinit const WbString WbFileTypeSymbolicLink{WbString::Literal{u"WbFileTypeSymbolicLink"}};
constinit const WbString WbFileTypeUnknown{WbString::Literal{u"WbFileTypeUnknown"}};
constinit const WbString WbFilePosixPermissions{WbString::Literal{u"WbFilePosixPermissions"}};

namespace {

std::mutex replacementMutex;
std::shared_ptr<WbFileManager> replacementManager;

// Builds the error object, if one is wanted, and leaves errno as the failed
// call set it: callers read strerror(errno) right after a NO.
bool fail(int error, const char* operation, const WbString& path,
          std::shared_ptr<WbError>* errorOut) {
  if (errorOut) *errorOut = WbError::posixError(error, WbString(operation), path);
  errno = error;
  return false;
}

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
  const int error = errno;
  if (error == EEXIST && isDirectory(path)) return 0;
  return error;
}

int makeDirectoryWithParents(const std::string& path, mode_t mode) {
  const int error = makeDirectory(path, mode);
  if (error != ENOENT) return error;
  // Some parents are missing: make every prefix from the top down.
  for (std::size_t end = path.find('/', 1); end != std::string::npos;
       end = path.find('/', end + 1)) {
    if (path[end - 1] == '/') continue;
    const int prefixError = makeDirectory(path.substr(0, end), mode);
    if (prefixError) return prefixError;
  }
  return makeDirectory(path, mode);
}

WbString fileTypeOf(mode_t mode) {
  if (S_ISDIR(mode)) return WbFileTypeDirectory;
  if (S_ISLNK(mode)) return WbFileTypeSymbolicLink;
  if (S_ISREG(mode)) return WbFileTypeRegular;
  return WbFileTypeUnknown;
}

}  // namespace

WbFileManager::WbFileManager() = default;
WbFileManager::~WbFileManager() = default;

WbFileManager& WbFileManager::defaultManager() {
  static WbFileManager real;
  std::lock_guard lock(replacementMutex);
  return replacementManager ? *replacementManager : real;
}

void WbFileManager::setDefaultManager(std::shared_ptr<WbFileManager> manager) {
  std::lock_guard lock(replacementMutex);
  replacementManager = std::move(manager);
}

bool WbFileManager::fileExistsAtPath(const WbString& path) {
  struct stat st {};
  return ::stat(path.fileSystemRepresentation().c_str(), &st) == 0;
}

bool WbFileManager::createDirectoryAtPath(const WbString& path, bool withIntermediateDirectories,
                                          const WbDictionary* attributes,
                                          std::shared_ptr<WbError>* error) {
  const std::string fsPath = path.fileSystemRepresentation();
  const mode_t mode = modeFromAttributes(attributes, 0777);
  if (!withIntermediateDirectories) {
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
  if (contents && !wb::writeAll(fd.get(), contents->bytes())) return false;
  return ::close(fd.release()) == 0;
}

bool WbFileManager::removeFileAtPath(const WbString& path, WbFileManagerHandler* /*handler*/) {
  return removeItemAtPath(path, nullptr);
}

bool WbFileManager::removeItemAtPath(const WbString& path, std::shared_ptr<WbError>* error) {
  const WbTreeRemover::Outcome outcome =
      WbTreeRemover(*this).removeItemAtPath(path.fileSystemRepresentation());
  if (outcome.error == 0) return true;
  if (outcome.mountPoint.empty()) return fail(outcome.error, "remove", path, error);
  if (error) {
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

bool WbFileManager::moveItemAtPath(const WbString& source, const WbString& destination,
                                   std::shared_ptr<WbError>* error) {
  const int result = wb::moveWithoutReplacing(source.fileSystemRepresentation().c_str(),
                                              destination.fileSystemRepresentation().c_str());
  return result == 0 || fail(result, "rename", source, error);
}

std::optional<std::vector<WbString>> WbFileManager::contentsOfDirectoryAtPath(
    const WbString& path, std::shared_ptr<WbError>* error) {
  DIR* stream = ::opendir(path.fileSystemRepresentation().c_str());
  if (!stream) {
    fail(errno, "opendir", path, error);
    return std::nullopt;
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> closer(stream, ::closedir);
  std::vector<WbString> names;
  for (;;) {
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

std::optional<WbFileAttributes> WbFileManager::attributesOfItemAtPath(
    const WbString& path, std::shared_ptr<WbError>* error) {
  struct stat st {};
  if (::lstat(path.fileSystemRepresentation().c_str(), &st) != 0) {
    fail(errno, "lstat", path, error);
    return std::nullopt;
  }
  WbFileAttributes attributes;
  attributes.fileType = fileTypeOf(st.st_mode);
  attributes.ownerID = st.st_uid;
  attributes.posixPermissions = st.st_mode & 07777;
  attributes.size = st.st_size;
  return attributes;
}

WbString WbFileAttributes::fileOwnerAccountName() const { return WbAccountNameForUID(ownerID); }

WbString WbFileManager::className() const { return WbString("WbFileManager"); }

int WbFileManager::unlinkEntryAt(int directoryFd, const char* name, bool isDirectory) {
  return ::unlinkat(directoryFd, name, isDirectory ? AT_REMOVEDIR : 0) == 0 ? 0 : errno;
}
