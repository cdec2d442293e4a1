/*
 * Takes the id from getpid and returns it as long.
 */
#include <unistd.h>

#include "base/platform/WbProcessID.h"

long wb::processID() { return static_cast<long>(::getpid()); }
