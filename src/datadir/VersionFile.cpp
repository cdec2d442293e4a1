#include "datadir/VersionFile.h"

#include <cstring>
#include <string>

#include "base/WbAtomicWrite.h"
#include "base/WbException.h"
#include "base/WbFileIO.h"
#include "base/platform/WbErrorCodes.h"

namespace {

// Far more than any version file a person would write, so they all parse as
// a whole; a huge file is not read whole just to find its leading number.
constexpr std::size_t kVersionTextLimit = std::size_t{64} * 1024;

// A file without a version in it reads as version 0.
StoredVersion textless() {
  StoredVersion stored;
  stored.fileExists = true;
  stored.value = 0;
  return stored;
}

}  // namespace

StoredVersion readStoredVersion(const Store& store) {
  const WbString versionPath = store.path(store_names::kVersionFile);
  const std::string name = storeEntry(store_names::kVersionFile).fileSystemRepresentation();
  // A link is read through, but the text is not the file's own: a write
  // would put a file in the link's place.
  bool throughLink = false;
  std::optional<std::string> bytes =
      wb::readRegularFilePrefixAt(store.directory(), name, kVersionTextLimit + 1, false);
  if (!bytes && errno == ELOOP) {
    throughLink = true;
    bytes = wb::readRegularFilePrefixAt(store.directory(), name, kVersionTextLimit + 1);
  }
  if (!bytes) {
    const int error = errno;
    // A dangling link is no file, as it is for every existence test.
    if (error == ENOENT || error == ENOTDIR) return {};
    // Not a regular file, or a loop of links: no version text in it.
    if (error == EISDIR || error == EINVAL || error == ELOOP) return textless();
    WbException::raise(WbDestinationInvalidException, "can't read %@: %s", versionPath,
                       std::strerror(error));
  }
  // A character cut in two at the limit must not make the text undecodable.
  bytes->resize(wb::utf8CutAtOrBefore(*bytes, kVersionTextLimit));
  StoredVersion stored = textless();
  if (auto text = wb::decodeUTF8Strict(*bytes))
    stored.value = WbString(std::move(*text)).intValue();
  if (!throughLink) stored.ownText = std::move(*bytes);
  return stored;
}

bool holdsExactly(const StoredVersion& current, SchemaVersion version) {
  return current.ownText &&
         *current.ownText == WbString::stringWithFormat("%ld", version).fileSystemRepresentation();
}

bool writeStoredVersion(const Store& store, SchemaVersion version, const StoredVersion& current) {
  if (holdsExactly(current, version)) return true;
  return wb::writeFileAtomicallyAt(
      store.directory(), storeEntry(store_names::kVersionFile).fileSystemRepresentation(),
      WbString::stringWithFormat("%ld", version).fileSystemRepresentation());
}
