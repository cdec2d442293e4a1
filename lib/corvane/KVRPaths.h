#pragma once

#include "base/WbString.h"
#include "corvane/KVRExport.h"

// $XDG_DATA_HOME/Corvane ($XDG_DATA_HOME defaults to ~/.local/share).
KVR_EXPORT WbString _KVRDefaultDataDirectoryPath();
// dir/clientdata for no client, dir/clientdata/<client> otherwise.
KVR_EXPORT WbString _KVRDataDirectoryPathForClient(const WbString& dataDirectory,
                                                   const WbString* clientIdentifier);
