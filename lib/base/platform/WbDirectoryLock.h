#pragma once

#include <cstdint>
#include <optional>

#include "base/WbDirectoryHandle.h"
#include "base/WbExport.h"
#include "base/WbString.h"
#include "base/platform/WbAccount.h"

// The platform's lock on an open directory, which keeps a second run off it.
// On POSIX it is the kernel's flock on the directory's descriptor: it adds
// no entry anywhere, and the kernel drops it when the descriptor's last copy
// closes, however the holder ends.
namespace wb {

// Takes the exclusive lock if no one holds it: 0 when it is now held,
// EWOULDBLOCK while another holder has it, else the error. An interrupted
// attempt is made again.
WB_EXPORT int tryLockExclusively(const WbDirectoryHandle& directory);

// The pid of the process that holds the exclusive lock on the directory, 0
// when none can be found.
WB_EXPORT long lockHolderOf(const WbDirectoryHandle& directory);
// The same for the directory the path leads to now; 0 when it cannot be
// looked at.
WB_EXPORT long lockHolderAtPath(const WbString& path);

// What tells an open directory from every other item, and its owner, as
// one look at it saw them.
struct DirectoryIdentity {
  WbAccountID owner{0};
  std::uint64_t device = 0;
  std::uint64_t item = 0;
};
// Nothing, with errno set, when the directory cannot be looked at.
WB_EXPORT std::optional<DirectoryIdentity> identityOf(const WbDirectoryHandle& directory);
// Whether the path leads to that directory now (a rename may have given its
// name to another one meanwhile).
WB_EXPORT bool pathLeadsTo(const WbString& path, const DirectoryIdentity& directory);

}  // namespace wb
