#include "upgrade/ToolUsage.h"

#include <cstdio>

#ifndef STORELIFT_VERSION
#error "the build passes STORELIFT_VERSION"
#endif

namespace {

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
    "  -h, -help, --help         show this help and exit\n"
    "  -V, --version             show the version and exit\n"
    "\n"
    "Exit status: 0 when the store is at version 88, 1 when the upgrade failed,\n"
    "2 for a usage error, 255 when the tool itself failed. With --status: 0 when\n"
    "a run would change nothing, 1 when it would change the store, 3 when it\n"
    "would refuse the store or fail, or -WhackNot would hold it back.\n"
    "\n"
    "Full documentation: storelift(1)\n";

bool writeOut(const char* text) {
  const bool written = std::fputs(text, stdout) >= 0;
  return std::fflush(stdout) == 0 && written && std::ferror(stdout) == 0;
}

}  // namespace

bool printToolUsage() { return writeOut(kUsage); }

bool printToolVersion() { return writeOut("storelift " STORELIFT_VERSION "\n"); }

void printUsageError(const WbString& message) {
  std::fprintf(stderr, "storelift: %s\nTry 'storelift --help' for more information.\n",
               message.utf8Lossy().c_str());
}
