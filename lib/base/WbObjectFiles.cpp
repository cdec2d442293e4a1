// The data object's own file operation: it reads through the file layer,
// so it is built with it (see CMakeLists.txt).
#include "base/WbCollections.h"
#include "base/WbFileIO.h"
#include "base/WbString.h"

std::shared_ptr<WbData> WbData::initWithContentsOfFile(const WbString& path) {
  std::optional<std::string> bytes = wb::readRegularFile(path.fileSystemRepresentation());
  if (!bytes) return nullptr;
  return std::make_shared<WbData>(std::move(*bytes));
}
