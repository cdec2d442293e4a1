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

// Runs a program to its end and collects its output.
ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Runs the built storelift launcher with the given arguments.
ProcessResult runStorelift(const std::vector<std::string>& arguments,
                           const ProcessOptions& options = {});

}  // namespace testing_support
