#pragma once

#include <memory>

#include "base/WbCollections.h"

namespace wb {
// The calling thread's stack as text, one string a frame, without this
// function and the exception constructor that calls it. Each platform
// describes a frame as well as it can without debugging information.
std::shared_ptr<const WbArray> captureCallStack();
}  // namespace wb
