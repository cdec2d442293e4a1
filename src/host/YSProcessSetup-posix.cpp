#include <unistd.h>

#include <csignal>

#include "base/WbFileIO.h"
#include "host/YSProcessSetup.h"

void YSPrepareProcess() {
  // A log reader that goes away (a closed terminal pipe) must cost the run
  // its lines, not the run: killed halfway, it would leave its sentinel, and
  // the next run would rebuild the store from scratch. Writes to a closed
  // pipe then fail with EPIPE, which every writer already tolerates.
  ::signal(SIGPIPE, SIG_IGN);
}

void YSWriteToStandardError(std::string_view text) noexcept {
  (void)wb::writeAll(STDERR_FILENO, text);
}
