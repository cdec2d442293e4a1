#pragma once

#include <optional>
#include <vector>

#include "base/WbString.h"

// What the command line asks for. Help and version end the run before
// anything is touched; everything else is the ordinary run.
enum class ToolRequest { Run, Help, Version };

struct ToolOptions {
  ToolRequest request = ToolRequest::Run;
  bool whackNot = false;
  bool testWhack = false;
  // The last -DataDirectory value; nothing when the option was not given.
  std::optional<WbString> dataDirectory;
};

// Reads the options at positions 1 to argc - 1 of the argument list, in
// order. Words are compared whole and case-sensitively; unknown ones are
// skipped. Raises WbInvalidArgumentException for a -DataDirectory with no
// value or an empty one.
ToolOptions parseToolOptions(const std::vector<WbString>& arguments, int argc);
