#include <sys/stat.h>

#include "base/platform/WbFileCreationMask.h"

namespace wb {

void restrictNewItemsToOwner() { ::umask(077); }

}  // namespace wb
