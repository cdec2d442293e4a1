#pragma once

#include <span>
#include <vector>

#include "base/WbString.h"

// The names that only a Corvane store holds directly in its data directory.
// A directory with entries but none of these is somebody's files (a home
// directory given as -DataDirectory), and emptying it would destroy them.
bool isStoreEntryName(const WbString& name);

// Entries that say nothing about whose directory this is, because the tool
// itself may have put them there: the crash sentinel that a run drops into
// whatever directory it was pointed at, "Contents", which no wipe removes,
// and "corvane.log", which the framework's log creates in the default data
// directory. A directory that holds only these is as good as empty.
bool saysNothingAboutTheDirectory(const WbString& name);

// A directory listing with entries of which none is the store's own.
bool looksLikeSomebodysFiles(std::span<const WbString> entries);

// Whether any of the store's own names exists in the directory, looked up one
// by one, for when the directory itself cannot be listed.
bool holdsAStoreEntry(const WbString& directory);

// The files the run replaces atomically, whose killed writers may have left
// temporaries behind.
inline constexpr std::u16string_view kAtomicallyWrittenNames[] = {u"data.version",
                                                                  u"conflict.count"};
