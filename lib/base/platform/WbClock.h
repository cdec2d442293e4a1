#pragma once

#include <string>

#include "base/WbExport.h"

namespace wb {

// The time now in UTC, to the millisecond: "YYYY-MM-DDTHH:MM:SS.mmmZ".
WB_EXPORT std::string utcTimestampNow();

}  // namespace wb
