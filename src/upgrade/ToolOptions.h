#pragma once

#include <optional>
#include <span>
#include <vector>

#include "base/WbString.h"

// What the command line asks for. Help, version and a usage error end the
// run before anything is touched; status and the dry run only look.
enum class ToolRequest { Run, Help, Version, Status, DryRun, UsageError };

// --verbose and --quiet: how much of its log a run writes.
enum class LogVerbosity { Default, Verbose, Quiet };

// A word meant for another program, skipped together with the value that
// came with it.
struct IgnoredWord {
  WbString word;
  std::optional<WbString> value;
};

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
  // The last of --verbose and --quiet.
  LogVerbosity verbosity = LogVerbosity::Default;
  // Unknown -Words, in order; the run names each once.
  std::vector<IgnoredWord> ignoredWords;
  // For UsageError: what is wrong, for the one line on standard error, with
  // the words it quotes already escaped for display.
  WbString usageError;
};

// Reads the options of a command line whose first word is the program's own
// name, in order; the first word that decides the request (help, version, a
// usage error) ends the reading. Words are compared whole and
// case-sensitively. Each of these would otherwise let the run go on with
// the default store, so each is a usage error: a word that starts with "--"
// and is not an option; a single-letter option word other than -h and -V; a
// word that does not start with '-' (the tool takes no operands); a known
// option spelled with '=' or in another case or form (-DataDirectory=DIR,
// -datadirectory, -dry-run); -DataDirectory with no value or an empty one;
// any word after "--". Every other unknown -Word is skipped together with
// its value (the next word, when that does not start with '-'), as callers
// may pass words meant for others.
[[nodiscard]] ToolOptions parseToolOptions(std::span<const WbString> commandLine);
