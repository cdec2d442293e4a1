#pragma once

#include "base/WbExport.h"

namespace wb {

// The running process's id, as log lines name their writer.
WB_EXPORT long processID();

}  // namespace wb
