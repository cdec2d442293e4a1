#include "datadir/TruthSegmentDirectories.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/WbException.h"
#include "base/WbProcessInfo.h"
#include "datadir/PathGuards.h"
#include "upgrade/StoreliftGlobals.h"

namespace {

// The name comes from the admin database; anything that is not exactly one
// path component would put a segment directory somewhere other than
// directly inside TFSM.
bool isSinglePathComponent(const WbString& name) {
  const std::u16string_view characters = name.characters();
  if (characters.empty() || characters == u"." || characters == u"..") return false;
  return std::ranges::none_of(characters, [](char16_t c) { return c == u'/' || c == u'\0'; });
}

[[noreturn]] void raiseSegmentFailure(const WbString& name, int errorNumber) {
  // Taken before the user name is looked up, which may overwrite errno.
  const std::string errorText = std::strerror(errorNumber);
  WbException::raise(WbDestinationInvalidException,
                     "can't create truth segment directory %@ for %@: %s", name, WbUserName(),
                     errorText.c_str());
}

}  // namespace

void createTruthSegmentDirectories(const std::vector<WbString>& dataClassNames) {
  const WbString truthSegmentsDirectory = DataDirectory.stringByAppendingPathComponent("TFSM");
  if (!ensureDirectoryExists(truthSegmentsDirectory)) {
    raiseLayoutFailure("can't create main truth segments directory for %@: %s");
  }
  for (const WbString& name : dataClassNames) {
    if (!isSinglePathComponent(name)) raiseSegmentFailure(name, EINVAL);
    if (!ensureDirectoryExists(truthSegmentsDirectory.stringByAppendingPathComponent(name))) {
      raiseSegmentFailure(name, errno);
    }
  }
}
