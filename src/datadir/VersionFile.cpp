#include "datadir/VersionFile.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "base/WbException.h"
#include "base/WbFileIO.h"

namespace {

// Far more than any version file a person would write, so they all parse as
// a whole; a huge file is not read whole just to find its leading number.
constexpr std::size_t kVersionTextLimit = std::size_t{64} * 1024;

}  // namespace

StoredVersion readStoredVersion(const Store& store) {
  const WbString versionPath = store.path(store_names::kVersionFile);
  std::optional<std::string> bytes =
      wb::readRegularFilePrefix(versionPath.fileSystemRepresentation(), kVersionTextLimit + 1);
  if (!bytes) {
    const int error = errno;
    // A dangling link is no file, as it is for every existence test.
    if (error == ENOENT || error == ENOTDIR) return {};
    // Not a regular file, or a loop of links: no version text in it.
    if (error == EISDIR || error == EINVAL || error == ELOOP) return {true, 0};
    WbException::raise(WbDestinationInvalidException, "can't read %@: %s", versionPath,
                       std::strerror(error));
  }
  // A character cut in two at the limit must not make the text undecodable.
  bytes->resize(wb::utf8CutAtOrBefore(*bytes, kVersionTextLimit));
  auto text = wb::decodeUTF8Strict(*bytes);
  if (!text) return {true, 0};
  return {true, WbString(std::move(*text)).intValue()};
}

bool writeStoredVersion(const Store& store, long version) {
  return WbString::stringWithFormat("%ld", version)
      .writeToFile(store.path(store_names::kVersionFile), true);
}
