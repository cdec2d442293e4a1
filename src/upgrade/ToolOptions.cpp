#include "upgrade/ToolOptions.h"

#include <algorithm>
#include <cstddef>

#include "base/WbException.h"

namespace {

bool isHelpWord(const WbString& argument) {
  return argument.isEqualToString("--help") || argument.isEqualToString("-help") ||
         argument.isEqualToString("-h");
}

}  // namespace

ToolOptions parseToolOptions(const std::vector<WbString>& arguments, int argc) {
  ToolOptions options;
  // The host's count and the process's argument list describe the same
  // command line; never read past either of them.
  const std::size_t end =
      std::min(arguments.size(), argc > 0 ? static_cast<std::size_t>(argc) : std::size_t{0});
  for (std::size_t i = 1; i < end; ++i) {
    const WbString& argument = arguments[i];
    if (argument.isEqualToString("-WhackNot")) {
      options.whackNot = true;
    } else if (argument.isEqualToString("-TestWhack")) {
      options.testWhack = true;
    } else if (argument.isEqualToString("-DataDirectory")) {
      if (i + 1 >= end) {
        WbException::raise(WbInvalidArgumentException,
                           "-DataDirectory needs a directory path after it");
      }
      const WbString& value = arguments[++i];
      if (value.empty()) {
        WbException::raise(WbInvalidArgumentException,
                           "-DataDirectory was given an empty directory path");
      }
      options.dataDirectory = value;
    } else if (argument.isEqualToString("-AllowIncrementalUpdates")) {
      // Accepted for the callers that still pass it; it changes nothing.
    } else if (isHelpWord(argument)) {
      options.request = ToolRequest::Help;
      return options;
    } else if (argument.isEqualToString("--version")) {
      options.request = ToolRequest::Version;
      return options;
    }
  }
  return options;
}
