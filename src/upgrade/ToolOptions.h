#pragma once

#include <optional>
#include <span>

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

// Reads the options of a command line whose first word is the program's own
// name, in order. Words are compared whole and case-sensitively; unknown
// ones are skipped. Raises WbInvalidArgumentException for a -DataDirectory
// with no value or an empty one.
[[nodiscard]] ToolOptions parseToolOptions(std::span<const WbString> commandLine);
