#pragma once

#include "base/WbString.h"
#include "corvane/KVRExport.h"

// $XDG_DATA_HOME/Corvane ($XDG_DATA_HOME defaults to ~/.local/share).
KVR_EXPORT WbString _KVRDefaultDataDirectoryPath();
// dir/clientdata for no client, dir/clientdata/<client> otherwise.
KVR_EXPORT WbString _KVRDataDirectoryPathForClient(const WbString& dataDirectory,
                                                   const WbString* clientIdentifier);
// NO when nothing is at the path; YES when it is not an SQLite database, fails
// PRAGMA integrity_check or lacks the clients table. Never creates the file.
KVR_EXPORT bool _KVRIsDatabaseAtPathCorrupted(const WbString& path);
