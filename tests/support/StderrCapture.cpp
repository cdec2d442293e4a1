/*
 * Swaps descriptor 2 itself, so stdio output, raw writes and the output of child processes that
 * inherit it all land in the file.
 */
#include "support/StderrCapture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace testing_support {

StderrCapture::StderrCapture() : path_(directory_ / "stderr") {
  std::fflush(stderr);
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot open the capture file");
  // The minimum of 3 keeps the saved copy clear of the standard descriptors.
  saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
}

StderrCapture::~StderrCapture() {
  std::fflush(stderr);
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
}

std::string StderrCapture::text() const {
  std::fflush(stderr);
  return readFile(path_);
}

}  // namespace testing_support
