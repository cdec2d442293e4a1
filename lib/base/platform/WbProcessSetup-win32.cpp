#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "base/platform/WbProcessSetup.h"

namespace wb {

void prepareProcess() {
  // The tool's output is the same bytes on every platform (a script reads
  // --status --json alike everywhere): no "\r" before each "\n", and no ^Z
  // taken for the end of anything.
  (void)_setmode(_fileno(stdout), _O_BINARY);
  (void)_setmode(_fileno(stderr), _O_BINARY);
}

// Nothing on Windows asks for a stop yet: no signal becomes a request.
std::optional<std::string_view> stopSignalName(int /*signalNumber*/) { return std::nullopt; }

}  // namespace wb
