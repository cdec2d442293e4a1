#include "upgrade/StoreliftGlobals.h"

WbString DataDirectory;
bool WhackNot = false;
