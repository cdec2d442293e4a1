#pragma once

#include "base/WbDirectoryHandle.h"
#include "base/WbFileManager.h"
#include "base/WbString.h"

// The guards on an entry of an open directory, named in traces and reasons
// by the directory's path joined with the name.

// YES when something exists at the path on return (found, or a 0700
// directory created with its parents); NO with errno set when the creation
// failed.
[[nodiscard]] bool ensureDirectoryExists(WbFileManager& files, const WbString& path);
// The same for an entry of the directory, made without following a link.
[[nodiscard]] bool ensureDirectoryExists(WbFileManager& files, const WbDirectoryHandle& directory,
                                         const WbString& name);
// YES when nothing was there or the item and everything beneath it went
// (also when another process removed it first). A link whose target is gone
// is an entry like any other and is removed. NO with errno set otherwise.
// The handler hears of every file the removal deletes.
[[nodiscard]] bool ensurePathAbsent(WbFileManager& files, const WbDirectoryHandle& directory,
                                    const WbString& name, WbFileManagerHandler* handler = nullptr);
// Whether an entry (a link counts as one) is at the path. Raises
// WbDestinationInvalidException when that cannot be told: a step that took
// a failed look for "nothing there" would skip work or remove what is kept.
[[nodiscard]] bool entryIsAtPath(WbFileManager& files, const WbDirectoryHandle& directory,
                                 const WbString& name);
// Raises WbDestinationInvalidException with the format filled in with the
// user name and strerror(errno), for a directory of the layout that could not
// be made.
[[noreturn]] void raiseLayoutFailure(const WbString& format);
