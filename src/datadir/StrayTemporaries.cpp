#include "datadir/StrayTemporaries.h"

#include <algorithm>
#include <string>

#include "base/WbAtomicWrite.h"

namespace {

bool isTemporaryOfAnAtomicallyWrittenFile(const std::string& fileName) {
  return std::ranges::any_of(store_names::kAtomicallyWritten, [&](std::u16string_view target) {
    return wb::isAtomicWriteTemporaryOf(
        fileName, WbString(std::u16string(target)).fileSystemRepresentation());
  });
}

}  // namespace

void removeStrayAtomicWriteTemporaries(const Store& store, WbFileManager& files) {
  const auto names = files.contentsOfDirectory(store.directory(), nullptr);
  if (!names || looksLikeSomebodysFiles(*names)) return;
  for (const WbString& name : *names) {
    if (!isTemporaryOfAnAtomicallyWrittenFile(name.fileSystemRepresentation())) continue;
    const auto attributes = files.attributesOfItemAt(store.directory(), name, nullptr);
    if (attributes && attributes->fileType == WbFileTypeRegular) {
      files.removeItemAt(store.directory(), name, nullptr);
    }
  }
}
