#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/WbExport.h"
#include "base/WbUniqueFd.h"

namespace wb {

// A file that is appended to only where both it and its directory are the
// running account's own: the directory must exist and belong to it, and the
// entry must be, or is made as (owner-only), a regular file of its own. The
// directory is checked through the descriptor the entry is then opened in,
// so it cannot be swapped in between; a link at the name is not followed,
// and a FIFO or device put there neither blocks the open nor takes the bytes
// (nor does a terminal become the process's own).
class WB_EXPORT OwnAppendFile {
 public:
  // Nothing when the directory or the entry is not of that kind.
  [[nodiscard]] static std::optional<OwnAppendFile> open(const std::string& directory,
                                                         const char* name);
  // NO when not all of the bytes were written.
  bool append(std::string_view bytes);

 private:
  explicit OwnAppendFile(UniqueFd file) : file_(std::move(file)) {}
  UniqueFd file_;
};

}  // namespace wb
