#pragma once

#include <string>

#include "support/TempDir.h"

namespace testing_support {

// Sends this process's standard error (descriptor 2) to a file while it
// lives; text() answers what was written so far.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string text() const;

 private:
  TempDir directory_;
  std::string path_;
  int saved_ = -1;
};

}  // namespace testing_support
