/*
 * Starts the launcher alone, under a wrapper or in the background, with its environment and
 * working directory inside a temporary directory. The Sandbox constructor fills the public
 * options, and each run reads them as it starts, so a test changes them beforehand. A background
 * run is a forked child whose output goes to files and whose end is collected by waitpid once,
 * then remembered in status_. The free functions at the end filter output lines and snapshot
 * entries for the tests' checks.
 */
#include "Sandbox.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace e2e_test {

Sandbox::Sandbox() {
  testing_support::makeDirectories(root_ / "data");
  testing_support::makeDirectories(root_ / "config");
  testing_support::makeDirectories(root_ / "home");
  options.environment = {
      {"XDG_DATA_HOME", root_ / "data"},
      {"XDG_CONFIG_HOME", root_ / "config"},
      {"HOME", root_ / "home"},
      {"JRN_SOCKET", root_ / "no-journal.sock"},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root_ / "no-bus")},
      {"CORVANE_LOG_LEVEL", "0"},
      {"CORVANE_LOG_QUIET", std::nullopt},
      // A test runner started by a service manager must not lend the runs
      // its notify socket.
      {"NOTIFY_SOCKET", std::nullopt},
  };
  options.workingDirectory = root_.path();
}

testing_support::ProcessResult Sandbox::run(const std::vector<std::string>& arguments) const {
  return testing_support::runStorelift(arguments, options);
}

namespace {

std::vector<std::string> launcherCommand(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{STORELIFT_LAUNCHER};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

}  // namespace

testing_support::ProcessResult Sandbox::runWrapped(
    const std::vector<std::string>& wrapper, const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv = wrapper;
  const std::vector<std::string> launcher = launcherCommand(arguments);
  argv.insert(argv.end(), launcher.begin(), launcher.end());
  // LeakSanitizer cannot work in a traced process; a sanitized build would
  // otherwise end every run under strace with its own error. Its other
  // checks stay on.
  testing_support::ProcessOptions wrapped = options;
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  // The inherited value comes first, since the sanitizer lets a later setting override an earlier
  // one: "abort_on_error=1" becomes "abort_on_error=1:detect_leaks=0". Unset or empty gives plain
  // "detect_leaks=0".
  wrapped.environment["ASAN_OPTIONS"] =
      (sanitizer != nullptr && *sanitizer != '\0' ? std::string(sanitizer) + ":" : "") +
      "detect_leaks=0";
  return testing_support::runProcess(argv, wrapped);
}

BackgroundRun::BackgroundRun(const Sandbox& sandbox, const std::vector<std::string>& arguments)
    : BackgroundRun(launcherCommand(arguments), sandbox) {}

BackgroundRun::BackgroundRun(const std::vector<std::string>& argv, const Sandbox& sandbox) {
  static std::atomic<int> serial{0};
  // The counter is shared by the whole process, so two runs in one sandbox write to different
  // files, such as background-0.out and background-1.out.
  const std::string base = sandbox.path("background-" + std::to_string(serial++));
  outputPath_ = base + ".out";
  errorPath_ = base + ".err";
  // Prepared before the fork: in a child forked from a threaded process, a lock such as the
  // allocator's may stay held forever.
  const testing_support::ExecArguments exec(argv, sandbox.options);
  const std::string workingDirectory = sandbox.options.workingDirectory;

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int out = ::open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(errorPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // dup2 leaves close-on-exec off on its copies, so descriptors 0 to 2 outlive the exec while
    // the originals close. A failed setup ends with 126 and a failed exec with 127; _exit skips
    // the exit handlers and buffered output copied from the parent.
    if (out < 0 || err < 0 || null < 0 || ::dup2(null, 0) < 0 || ::dup2(out, 1) < 0 ||
        ::dup2(err, 2) < 0 || ::chdir(workingDirectory.c_str()) != 0) {
      ::_exit(126);
    }
    exec.exec();
    ::_exit(127);
  }
}

BackgroundRun::~BackgroundRun() {
  if (!status_) {
    kill(SIGKILL);
    wait();
  }
}

bool BackgroundRun::running() {
  if (status_) return false;
  int status = 0;
  const pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    // Reaping happens once, so the status is kept for a later wait(). A program that catches
    // SIGTERM and exits with 143 gives 143; one killed by it gives -15.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return false;
  }
  return true;
}

void BackgroundRun::kill(int signal) {
  // Once the child is reaped, the system may give its pid to another process, which must not get
  // the signal.
  if (!status_) ::kill(pid_, signal);
}

int BackgroundRun::wait() {
  if (status_) return *status_;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return *status_;
}

// Can be read while the program runs: it gives what has been written so far, and an empty string
// before the child has created the file.
std::string BackgroundRun::standardOutput() const {
  return testing_support::pathExists(outputPath_) ? testing_support::readFile(outputPath_) : "";
}

std::string BackgroundRun::standardError() const {
  return testing_support::pathExists(errorPath_) ? testing_support::readFile(errorPath_) : "";
}

std::vector<std::string> linesContaining(const std::string& text, const std::string& needle) {
  std::vector<std::string> lines = testing_support::linesOf(text);
  std::erase_if(lines,
                [&](const std::string& line) { return line.find(needle) == std::string::npos; });
  return lines;
}

std::vector<std::string> without(std::vector<std::string> entries,
                                 const std::vector<std::string>& names) {
  // The names match whole path components in the form snapshot() writes: "TFSM" drops "TFSM/" and
  // all below it, "data.version" drops that name with its hash, but "data" leaves "data.version"
  // alone.
  std::erase_if(entries, [&](const std::string& entry) {
    return std::ranges::any_of(names, [&](const std::string& name) {
      return entry == name || entry.starts_with(name + " ") || entry.starts_with(name + "/");
    });
  });
  return entries;
}

}  // namespace e2e_test
