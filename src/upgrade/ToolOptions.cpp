#include "upgrade/ToolOptions.h"

#include <cstddef>

#include "base/WbException.h"

namespace {

bool isHelpWord(const WbString& argument) {
  return argument.isEqualToString("--help") || argument.isEqualToString("-help") ||
         argument.isEqualToString("-h");
}

}  // namespace

ToolOptions parseToolOptions(std::span<const WbString> commandLine) {
  ToolOptions options;
  const std::size_t end = commandLine.size();
  for (std::size_t i = 1; i < end; ++i) {
    const WbString& argument = commandLine[i];
    if (argument.isEqualToString("-WhackNot")) {
      options.whackNot = true;
    } else if (argument.isEqualToString("-TestWhack")) {
      options.testWhack = true;
    } else if (argument.isEqualToString("-DataDirectory")) {
      if (i + 1 >= end) {
        WbException::raise(WbInvalidArgumentException,
                           "-DataDirectory needs a directory path after it");
      }
      const WbString& value = commandLine[++i];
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
