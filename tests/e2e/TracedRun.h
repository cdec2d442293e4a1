#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Sandbox.h"

namespace e2e_test {

// What strace injects: `action` ("error=EIO", "signal=KILL") at the given
// invocation of one system call. strace counts invocations per system call
// and per thread, so every thread that reaches the count gets the fault.
struct Fault {
  std::string syscall;
  std::string action;
  int invocation = 1;
  bool isSignal() const { return action.starts_with("signal="); }
};

struct TracedResult {
  int exitStatus = -1;  // or -1 when a signal ended the run
  int signal = 0;
  bool timedOut = false;
  std::string err;
  // For each traced system call, the number of its invocations in the
  // thread that made the most of them: the range strace's counts cover.
  std::map<std::string, int> invocations;
  // The calls that the fault hit, as strace shows them.
  std::vector<std::string> hitCalls;
};

// The strace on this machine, or "" when there is none.
std::string stracePath();
// Whether strace accepts these system call names and the injection syntax
// used here; the message strace gave when it did not.
std::optional<std::string> straceRefuses(const std::vector<std::string>& syscalls);

// Runs the launcher with the sandbox's environment, under strace when
// `traced` names calls to count or a fault is given, and kills it with
// everything it started once `timeout` has passed.
TracedResult runTraced(const Sandbox& sandbox, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& traced, const std::optional<Fault>& fault,
                       std::chrono::seconds timeout, const std::string& traceFile);

}  // namespace e2e_test
