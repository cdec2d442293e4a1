/*
 * Builds the framework's storage locations as path strings only; no directory is created or
 * checked here.
 */
#include "corvane/KVRPaths.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "base/WbProcessInfo.h"

WbString _KVRDefaultDataDirectoryPath() {
  std::string dataHome;
  // Relative values are ignored, as the base directory rules require.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    // An empty value fails the test above as well, since its first character is the terminator,
    // and falls back to the home directory like an unset one.
    dataHome = xdg;
  } else {
    dataHome = wb::homeDirectory() + "/.local/share";
  }
  return WbString(std::string_view(dataHome)).stringByAppendingPathComponent("Corvane");
}

WbString _KVRDataDirectoryPathForClient(const WbString& dataDirectory,
                                        const WbString* clientIdentifier) {
  WbString clients = dataDirectory.stringByAppendingPathComponent("clientdata");
  if (!clientIdentifier) return clients;
  return clients.stringByAppendingPathComponent(*clientIdentifier);
}
