#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
  int exitStatus = -1;  // exit code, or -1 when killed by a signal
  int signal = 0;       // the signal that ended it, or 0
  std::string out;
  std::string err;
};

struct ProcessOptions {
  // Replaces or adds variables; a value of std::nullopt removes one.
  std::map<std::string, std::optional<std::string>> environment;
  std::string workingDirectory;
  std::string standardInput;
};

// The calling process's environment with the options' changes applied, as
// "NAME=value" entries for execve.
std::vector<std::string> environmentFor(const ProcessOptions& options);

// The argument and environment vectors for one execve, built before fork so
// that the child only calls async-signal-safe functions.
class ExecArguments {
 public:
  ExecArguments(std::vector<std::string> argv, const ProcessOptions& options);
  ExecArguments(const ExecArguments&) = delete;
  ExecArguments& operator=(const ExecArguments&) = delete;
  // Replaces the calling process, with SIGTERM, SIGINT and SIGHUP at their
  // defaults; returns only when execve failed.
  void exec() const;

 private:
  std::vector<std::string> argStrings_;
  std::vector<std::string> envStrings_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// Runs a program to its end and collects its output.
ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Runs the built storelift launcher with the given arguments.
ProcessResult runStorelift(const std::vector<std::string>& arguments,
                           const ProcessOptions& options = {});

}  // namespace testing_support
