#pragma once

#include <cstddef>
#include <cstdint>

#include "base/WbExport.h"

// What standard error is connected to.
namespace wb {

WB_EXPORT bool standardErrorIsATerminal();
// The terminal's width in columns; 0 when standard error is no terminal or
// does not tell.
WB_EXPORT std::size_t standardErrorColumns();
// Whether standard error is the stream with that device and inode, as the
// journal names the stream it gave a service (JOURNAL_STREAM).
WB_EXPORT bool standardErrorIsStream(std::uint64_t device, std::uint64_t inode);

}  // namespace wb
