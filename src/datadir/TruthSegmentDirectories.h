#pragma once

#include <optional>
#include <vector>

#include "base/WbFileManager.h"
#include "base/WbString.h"
#include "datadir/Store.h"

// The store's TFSM and one directory in it per data class name; raises
// WbDestinationInvalidException when one cannot be made or a name is not a
// single path component (the names come from the admin database). Answers
// TFSM, opened in the store, once there is a name; nothing without one.
std::optional<WbDirectoryHandle> createTruthSegmentDirectories(
    const Store& store, WbFileManager& files, const std::vector<WbString>& dataClassNames);
