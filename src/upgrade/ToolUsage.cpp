/*
 * Holds the fixed texts for help and version and writes them, and the usage error line, to the
 * standard streams. Help and version report whether the write worked, which toolMain turns into
 * exit status 0 or 1. The write result of a usage error is dropped, as toolMain answers 2 either
 * way.
 */
#include "upgrade/ToolUsage.h"

#include <string>

#include "base/platform/WbStandardStreams.h"
#include "upgrade/StandardOutput.h"

#ifndef STORELIFT_VERSION
#error "the build passes STORELIFT_VERSION"
#endif

namespace {

// The options and the number 88 are typed by hand here: takeOption in ToolOptions.cpp and
// CurrentSchemaVersion do not feed this text, so a change to either needs one here as well.
constexpr char kUsage[] =
    "Usage: storelift [OPTION]...\n"
    "Bring the Corvane sync data directory to schema version 88.\n"
    "\n"
    "  -DataDirectory DIR, --data-directory=DIR\n"
    "                            work on DIR instead of the default data directory\n"
    "                            ($XDG_DATA_HOME/Corvane)\n"
    "  -WhackNot, --whack-not    hold back the fresh install and the reset; a store\n"
    "                            of an unknown version is still rebuilt\n"
    "  -TestWhack, --test-whack  wipe the data directory and stop\n"
    "  -AllowIncrementalUpdates  accepted; has no effect\n"
    "      --status              say what state the store is in and what a run would\n"
    "                            do; changes nothing\n"
    "      --dry-run             list every action a run would take; changes nothing\n"
    "      --json                with --status or --dry-run: one JSON object\n"
    "      --wait-timeout=SECONDS  wait at most this long for another run on the\n"
    "                            same store (default: as long as it takes)\n"
    "      --verbose             log the debug traces too\n"
    "      --quiet               log only errors\n"
    "  -h, -help, --help         show this help and exit\n"
    "  -V, --version             show the version and exit\n"
    "      --                    end of the options; nothing may follow\n"
    "\n"
    "Exit status: 0 when the store is at version 88, 1 when the upgrade failed or\n"
    "a report could not be written, 2 for a usage error, 255 when the tool itself\n"
    "failed. With --status: 0 when a run would change nothing, 1 when it would\n"
    "change the store, 3 when it would refuse the store or fail, or -WhackNot\n"
    "would hold it back.\n"
    "\n"
    "Full documentation: storelift(1)\n";

// The copyright holder of cmake/debian/copyright and the licence of LICENSE.
constexpr char kVersion[] = "storelift " STORELIFT_VERSION
                            "\n"
                            "Copyright (C) 2026 The storelift developers.\n"
                            "License Apache-2.0: Apache License, Version 2.0 "
                            "<https://www.apache.org/licenses/LICENSE-2.0>.\n"
                            "This is free software: you are free to change and redistribute it.\n"
                            "There is NO WARRANTY, to the extent permitted by law.\n";

}  // namespace

bool printToolUsage() { return writeToStandardOutput(kUsage); }

// STORELIFT_VERSION must be defined as a quoted string, since kVersion joins it to the literals
// around it at compile time.
bool printToolVersion() { return writeToStandardOutput(kVersion); }

void printUsageError(const WbString& message) {
  // Built whole first, so that the line goes out in one call. '--json' alone gives: storelift:
  // option '--json' needs --status or --dry-run (see 'storelift --help').
  const std::string line = "storelift: " + message.utf8Lossy() + " (see 'storelift --help')\n";
  (void)wb::writeToStandardError(line);
}
