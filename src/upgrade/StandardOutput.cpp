#include "upgrade/StandardOutput.h"

#include <string>

#include "base/platform/WbStandardStreams.h"

bool writeToStandardOutput(std::string_view text) {
  std::string reason;
  if (wb::writeToStandardOutput(text, &reason)) return true;
  const std::string line = "storelift: write error: " + reason + "\n";
  (void)wb::writeToStandardError(line);
  return false;
}
