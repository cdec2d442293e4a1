#pragma once

#include <optional>
#include <span>
#include <vector>

#include "base/WbString.h"

// What the command line asks for. Help, version and a usage error end the
// run before anything is touched; status and the dry run only look.
enum class ToolRequest { Run, Help, Version, Status, DryRun, UsageError };

struct ToolOptions {
  ToolRequest request = ToolRequest::Run;
  bool whackNot = false;
  bool testWhack = false;
  // The last -DataDirectory (or --data-directory) value; nothing when the
  // option was not given.
  std::optional<WbString> dataDirectory;
  // With --status or --dry-run: one JSON object instead of text.
  bool json = false;
  // --wait-timeout: how long to wait for another run on the same store;
  // nothing waits as long as that run takes.
  std::optional<double> waitTimeoutSeconds;
  // Words that are not options, skipped in order; the run names each once.
  std::vector<WbString> ignoredWords;
  // For UsageError: what is wrong, for the one line on standard error.
  WbString usageError;
};

// Reads the options of a command line whose first word is the program's own
// name, in order. Words are compared whole and case-sensitively. A word that
// starts with "--" and is not an option is a usage error: a mistyped option
// must never let the run go on with the default store. Other unknown words
// are skipped. Raises WbInvalidArgumentException for a -DataDirectory (or
// --data-directory) with no value or an empty one.
[[nodiscard]] ToolOptions parseToolOptions(std::span<const WbString> commandLine);
