// The file reader's Windows side, first stage: complete writes to a C
// runtime descriptor (standard output and error), which the tool's last-
// resort messages need. Reading files comes with the file layer.
#include <io.h>

#include <cerrno>
#include <climits>

#include "base/WbFileIO.h"

bool wb::writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const unsigned chunk = bytes.size() > INT_MAX ? INT_MAX : static_cast<unsigned>(bytes.size());
    const int written = ::_write(fd, bytes.data(), chunk);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}
