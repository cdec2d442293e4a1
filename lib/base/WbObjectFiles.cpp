// The objects' own file operations (strings, data): they read and write
// through the file layer, so they are built with it (see CMakeLists.txt).
#include <fcntl.h>

#include <cerrno>

#include "base/WbAtomicWrite.h"
#include "base/WbCollections.h"
#include "base/WbError.h"
#include "base/WbFileIO.h"
#include "base/WbString.h"
#include "base/WbUniqueFd.h"

std::optional<WbString> WbString::stringWithContentsOfFile(const WbString& path, WbStringEncoding,
                                                           std::shared_ptr<WbError>* error) {
  const std::optional<std::string> bytes = wb::readRegularFile(path.fileSystemRepresentation());
  if (!bytes) {
    if (error) *error = WbError::posixError(errno, "read", path);
    return std::nullopt;
  }
  auto text = wb::decodeUTF8Strict(*bytes);
  if (!text) {
    if (error) *error = WbError::posixError(EILSEQ, "decode", path);
    return std::nullopt;
  }
  return WbString(std::move(*text));
}

bool WbString::writeToFile(const WbString& path, bool atomically) const {
  const char* utf8 = UTF8String();
  if (!utf8) return false;
  const std::string fsPath = path.fileSystemRepresentation();
  const std::string_view bytes(utf8);
  if (atomically) return wb::writeFileAtomically(fsPath, bytes);
  wb::UniqueFd fd(
      ::open(fsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  return fd && wb::writeAll(fd.get(), bytes);
}

std::shared_ptr<WbData> WbData::initWithContentsOfFile(const WbString& path) {
  std::optional<std::string> bytes = wb::readRegularFile(path.fileSystemRepresentation());
  if (!bytes) return nullptr;
  return std::make_shared<WbData>(std::move(*bytes));
}
