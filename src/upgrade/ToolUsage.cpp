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
    "  -DataDirectory DIR        work on DIR instead of the default data directory\n"
    "                            ($XDG_DATA_HOME/Corvane)\n"
    "  -WhackNot                 hold back the fresh install and the reset; a store\n"
    "                            of an unknown version is still rebuilt\n"
    "  -TestWhack                wipe the data directory and stop\n"
    "  -AllowIncrementalUpdates  accepted; has no effect\n"
    "  -h, -help, --help         show this help and exit\n"
    "      --version             show the version and exit\n"
    "\n"
    "Exit status: 0 when the store is at version 88, 1 when the upgrade failed,\n"
    "255 when the tool itself failed.\n"
    "\n"
    "Full documentation: storelift(1)\n";

void writeOut(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

}  // namespace

void printToolUsage() { writeOut(kUsage); }

void printToolVersion() { writeOut("storelift " STORELIFT_VERSION "\n"); }
