/*
 * Defines the process-wide variables, each with a constant initial value.
 */
#include "upgrade/StoreliftGlobals.h"

constinit WbString DataDirectory;
constinit bool WhackNot = false;
constinit bool DataDirectoryLeftUnwiped = false;
