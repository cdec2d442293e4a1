#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace e2e_test {

// A private home for runs of the real launcher: XDG_DATA_HOME,
// XDG_CONFIG_HOME and HOME point into a temporary directory, the system log
// goes to a socket path inside it and there is no session bus or service
// manager unless a test names one.
class Sandbox {
 public:
  Sandbox();

  const std::string& root() const { return root_.path(); }
  // The framework's default data directory in this sandbox.
  std::string dataDirectory() const { return root_ / "data/Corvane"; }
  std::string path(const std::string& name) const { return root_ / name; }

  testing_support::ProcessOptions options;

  testing_support::ProcessResult run(const std::vector<std::string>& arguments) const;
  // The launcher run by another program, such as strace or setpriv: the
  // wrapper's words come first, then the launcher and its arguments. Leak
  // checks are off in a sanitized build, since they cannot run traced.
  testing_support::ProcessResult runWrapped(const std::vector<std::string>& wrapper,
                                            const std::vector<std::string>& arguments) const;

 private:
  testing_support::TempDir root_;
};

// A program started in the background with the sandbox's environment, its
// standard output and error going to files in the sandbox.
class BackgroundRun {
 public:
  // The launcher with these arguments.
  BackgroundRun(const Sandbox& sandbox, const std::vector<std::string>& arguments);
  // Any program: argv[0] is its path.
  BackgroundRun(const std::vector<std::string>& argv, const Sandbox& sandbox);
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  bool running();
  void kill(int signal);
  // Waits for the end; the exit status, or -signal when a signal ended it.
  int wait();
  std::string standardOutput() const;
  std::string standardError() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string outputPath_;
  std::string errorPath_;
};

// Lines of text that contain needle.
std::vector<std::string> linesContaining(const std::string& text, const std::string& needle);
// The snapshot without the entries named.
std::vector<std::string> without(std::vector<std::string> entries,
                                 const std::vector<std::string>& names);

}  // namespace e2e_test
