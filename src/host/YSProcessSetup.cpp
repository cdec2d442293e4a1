#include "host/YSProcessSetup.h"

#include "base/platform/WbProcessSetup.h"
#include "base/platform/WbStandardStreams.h"

void YSPrepareProcess() { wb::prepareProcess(); }

void YSWriteToStandardError(std::string_view text) noexcept {
  (void)wb::writeToStandardError(text);
}
