#pragma once

#include <string>

#include "upgrade/SchemaSteps.h"

namespace testing_support {

// The version a run writes, as "data.version" holds it and the log lines
// name it.
inline const std::string kCurrentVersion = std::to_string(CurrentSchemaVersion);

}  // namespace testing_support
