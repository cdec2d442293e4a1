#include "TracedRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace e2e_test {

namespace {

using Clock = std::chrono::steady_clock;

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ",") + name;
  return out;
}

std::vector<std::string> straceCommand(const std::vector<std::string>& traced,
                                       const std::optional<Fault>& fault,
                                       const std::string& traceFile) {
  // strace 6.1 delivers no injected signal to a tracee that it follows
  // through a seccomp filter, so only error runs get the faster filter.
  std::vector<std::string> argv{stracePath(), "-f", "-qq"};
  if (!fault || !fault->isSignal()) argv.push_back("--seccomp-bpf");
  // "-e trace=none" would be cheaper but silently disables the injection.
  argv.insert(argv.end(), {"-o", traceFile, "-e", "trace=" + joined(traced)});
  if (fault) {
    argv.insert(argv.end(), {"-e", "inject=" + fault->syscall + ":" + fault->action +
                                       ":when=" + std::to_string(fault->invocation)});
  }
  argv.push_back("--");
  return argv;
}

// The lines of an strace -f log, each call with its thread id, an
// interrupted call joined with its resumption.
struct Call {
  std::string thread;
  std::string name;
  std::string text;
};

std::vector<Call> callsIn(const std::string& log) {
  std::vector<Call> calls;
  std::map<std::string, std::size_t> unfinished;
  constexpr std::string_view kUnfinished = " <unfinished ...>";
  for (const std::string& line : testing_support::linesOf(log)) {
    const auto space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string thread = line.substr(0, space);
    const auto start = line.find_first_not_of(' ', space);
    if (start == std::string::npos) continue;
    const std::string_view rest = std::string_view(line).substr(start);
    if (rest.starts_with("<... ")) {
      const auto found = unfinished.find(thread);
      const auto end = rest.find('>');
      if (found == unfinished.end() || end == std::string_view::npos) continue;
      calls[found->second].text += rest.substr(end + 1);
      unfinished.erase(found);
      continue;
    }
    const auto paren = rest.find('(');
    if (paren == std::string_view::npos || paren == 0 ||
        !std::isalpha(static_cast<unsigned char>(rest[0]))) {
      continue;
    }
    Call call{thread, std::string(rest.substr(0, paren)), std::string(rest)};
    if (rest.ends_with(kUnfinished)) {
      call.text.resize(call.text.size() - kUnfinished.size());
      unfinished[thread] = calls.size();
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

void summarise(const std::string& log, const std::optional<Fault>& fault, TracedResult& result) {
  std::map<std::pair<std::string, std::string>, int> perThread;
  for (const Call& call : callsIn(log)) {
    const int count = ++perThread[{call.name, call.thread}];
    int& most = result.invocations[call.name];
    most = std::max(most, count);
    if (!fault || call.name != fault->syscall) continue;
    // An injected error is marked; an injected signal is not. SIGKILL ends
    // the thread in the counted call; a signal the run catches is delivered
    // there, and the run goes on to a safe point.
    const bool hit =
        !fault->isSignal() ? call.text.find("(INJECTED)") != std::string::npos
        : fault->action == "signal=KILL"
            ? count == fault->invocation && result.signal == SIGKILL && !result.timedOut
            : count == fault->invocation && !result.timedOut;
    if (hit) result.hitCalls.push_back(call.text);
  }
}

}  // namespace

std::string stracePath() {
  const char* path = std::getenv("PATH");
  std::string_view rest = path && *path ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string candidate = std::string(rest.substr(0, colon)) + "/strace";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
  }
  return "";
}

std::optional<std::string> straceRefuses(const std::vector<std::string>& syscalls) {
  if (stracePath().empty()) return "no strace on PATH (scripts/setup.sh --test installs it)";
  // An invocation count that /bin/true never reaches: only the parsing of
  // the expression is tried.
  const auto result = testing_support::runProcess(
      {stracePath(), "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + joined(syscalls), "-e",
       "inject=" + joined(syscalls) + ":error=EIO:when=65000", "/bin/true"});
  if (result.exitStatus == 0) return std::nullopt;
  return result.err.empty() ? "strace failed" : result.err;
}

TracedResult runTraced(const Sandbox& sandbox, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& traced, const std::optional<Fault>& fault,
                       std::chrono::seconds timeout, const std::string& traceFile) {
  std::vector<std::string> names = traced;
  if (fault && std::ranges::find(names, fault->syscall) == names.end()) {
    names.push_back(fault->syscall);
  }
  std::vector<std::string> argv;
  if (!names.empty()) argv = straceCommand(names, fault, traceFile);
  argv.push_back(STORELIFT_LAUNCHER);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  testing_support::ProcessOptions options = sandbox.options;
  if (!names.empty()) {
    // LeakSanitizer cannot work in a traced process and fails the run at
    // its exit; the sanitized build keeps its other checks.
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.environment["ASAN_OPTIONS"] =
        std::string(asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
  }
  const testing_support::ExecArguments exec(argv, options);
  const std::string& workingDirectory = sandbox.options.workingDirectory;

  int errPipe[2];
  if (::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  Descriptor errRead(errPipe[0]);
  Descriptor errWrite(errPipe[1]);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A group of its own, so a hung run goes with everything it started.
    ::setpgid(0, 0);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(errPipe[1], 2) < 0 ||
        ::chdir(workingDirectory.c_str()) != 0) {
      ::_exit(126);
    }
    exec.exec();
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  errWrite.reset();

  TracedResult result;
  const auto deadline = Clock::now() + timeout;
  const auto remainingMs = [&] {
    return static_cast<int>(std::max<long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
  };
  char buffer[8192];
  while (errRead.get() >= 0 && remainingMs() > 0) {
    pollfd fd{errRead.get(), POLLIN, 0};
    const int ready = ::poll(&fd, 1, remainingMs());
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t n = ::read(errRead.get(), buffer, sizeof buffer);
    if (n > 0) {
      result.err.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      errRead.reset();
    }
  }
  // Waited for without reaping: while the leader is a zombie its group id
  // cannot be taken by another process, so the group kill below reaches
  // only what this run started.
  siginfo_t info{};
  const auto exited = [&] {
    info.si_pid = 0;
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
  };
  while (!exited() && remainingMs() > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  result.timedOut = info.si_pid != pid;
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  if (!names.empty() && testing_support::pathExists(traceFile)) {
    summarise(testing_support::readFile(traceFile), fault, result);
    std::remove(traceFile.c_str());
  }
  return result;
}

}  // namespace e2e_test
