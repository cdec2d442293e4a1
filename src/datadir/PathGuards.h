#pragma once

#include "base/WbString.h"

// YES when something exists at the path on return (found, or a 0700
// directory created with its parents); NO with errno set when the creation
// failed.
bool ensureDirectoryExists(const WbString& path);
// YES when nothing was there or the item and everything beneath it went. A
// link whose target is gone is an entry like any other and is removed.
bool ensurePathAbsent(const WbString& path);
// DataDirectory, its ClientsWithChanges and the client directory; raises
// WbDestinationInvalidException when one cannot be made.
void createDataDirectoryLayout();
// Raises WbDestinationInvalidException with the format filled in with the
// user name and strerror(errno), for a directory of the layout that could not
// be made.
[[noreturn]] void raiseLayoutFailure(const WbString& format);
