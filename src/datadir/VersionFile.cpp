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

// Drops a UTF-8 sequence that the cut at the limit left incomplete.
void dropIncompleteTail(std::string& bytes) {
  std::size_t start = bytes.size();
  while (start > 0 && bytes.size() - start < 4 &&
         (static_cast<unsigned char>(bytes[start - 1]) & 0xC0) == 0x80) {
    --start;
  }
  if (start == 0) return;
  const auto lead = static_cast<unsigned char>(bytes[start - 1]);
  const std::size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (bytes.size() - (start - 1) < expected) bytes.resize(start - 1);
}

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
  const std::string path = versionPath.fileSystemRepresentation();
  // A link is read through, but the text is not the file's own: a write
  // would put a file in the link's place.
  bool throughLink = false;
  std::optional<std::string> bytes = wb::readRegularFilePrefix(path, kVersionTextLimit + 1, false);
  if (!bytes && errno == ELOOP) {
    throughLink = true;
    bytes = wb::readRegularFilePrefix(path, kVersionTextLimit + 1);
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
  if (bytes->size() > kVersionTextLimit) {
    bytes->resize(kVersionTextLimit);
    dropIncompleteTail(*bytes);
  }
  StoredVersion stored = textless();
  if (auto text = wb::decodeUTF8Strict(*bytes))
    stored.value = WbString(std::move(*text)).intValue();
  if (!throughLink) stored.ownText = std::move(*bytes);
  return stored;
}

bool writeStoredVersion(const Store& store, long version, const StoredVersion& current) {
  const WbString text = WbString::stringWithFormat("%ld", version);
  if (current.ownText && *current.ownText == text.fileSystemRepresentation()) return true;
  return text.writeToFile(store.path(store_names::kVersionFile), true);
}
