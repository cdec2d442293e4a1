// $XDG_CONFIG_HOME/<application>/preferences.json, ~/.config by default.
#include <cstdlib>

#include "base/WbFileIO.h"
#include "base/WbProcessInfo.h"
#include "base/platform/WbPreferencesFile.h"

namespace {
std::string configHome() {
  // A relative value is passed over, as the XDG rules ask; an empty one fails the same test, its
  // first character being the terminator.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return xdg;
  const std::string home = wb::homeDirectory();
  // Without this check an empty home would give "/.config" at the root; the empty result makes
  // readPreferencesFile stop before it sets path.
  return home.empty() ? std::string() : home + "/.config";
}
}  // namespace

std::optional<std::string> wb::readPreferencesFile(const WbString& application, std::size_t limit,
                                                   std::string& path) {
  const std::string home = configHome();
  if (home.empty()) return std::nullopt;
  path = home + "/" + application.fileSystemRepresentation() + "/preferences.json";
  return wb::readRegularFilePrefix(path, limit);
}
