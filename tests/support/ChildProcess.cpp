/*
 * Starts a program with a chosen environment, directory and standard input, and collects both
 * output streams and how it ended. runStorelift puts the launcher in front of the arguments and
 * calls runProcess, which creates the pipes, lets ExecArguments build its vectors through
 * environmentFor, and only then forks. The child wires up descriptors 0 to 2 and execs, while the
 * parent writes the input, drains both outputs and reaps the child last.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace testing_support {

// The map lets an option replace an inherited variable instead of adding a second entry: with A=1
// and B=1 inherited, A=2 and a removed B leave just "A=2".
std::vector<std::string> environmentFor(const ProcessOptions& options) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    // Only the first '=' splits, so "A=b=c" gives A the value "b=c".
    const auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [key, value] : options.environment) {
    if (value) {
      env[key] = *value;
    } else {
      env.erase(key);
    }
  }
  std::vector<std::string> out;
  for (const auto& [key, value] : env) out.push_back(key + "=" + value);
  return out;
}

ExecArguments::ExecArguments(std::vector<std::string> argv, const ProcessOptions& options)
    : argStrings_(std::move(argv)), envStrings_(environmentFor(options)) {
  if (argStrings_.empty()) throw std::invalid_argument("no program to run");
  // These pointers lead into the member strings, which must not change afterwards. A null pointer
  // ends each vector, as execve requires.
  for (auto& s : argStrings_) argv_.push_back(s.data());
  argv_.push_back(nullptr);
  for (auto& s : envStrings_) envp_.push_back(s.data());
  envp_.push_back(nullptr);
}

// execve does no PATH search, so argv_[0] has to be a path.
void ExecArguments::exec() const {
  // The stop signals as a user's session gives them, whatever the test
  // runner was started with: a shell's background job ignores SIGINT, and
  // nohup SIGHUP, and the tool keeps what it inherits ignored.
  for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) ::signal(signalNumber, SIG_DFL);
  ::execve(argv_[0], argv_.data(), envp_.data());
}

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  int outPipe[2], errPipe[2], inPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0 ||
      ::pipe2(inPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const ExecArguments exec(argv, options);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(inPipe[0], 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    // A directory that can't be entered reads as exit status 126, a failed exec as 127. _exit
    // skips the exit handlers inherited from the test process.
    if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) {
      ::_exit(126);
    }
    exec.exec();
    ::_exit(127);
  }
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (!options.standardInput.empty()) {
    ssize_t ignored =
        ::write(inPipe[1], options.standardInput.data(), options.standardInput.size());
    (void)ignored;
  }
  ::close(inPipe[1]);

  ProcessResult result;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  char buffer[65536];
  // Both pipes are drained together, since a child blocked on a full one would never finish the
  // other. End of file arrives only because the parent has closed its own write ends.
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP counts too: a closed, empty pipe may report nothing else, and the read then
      // returns 0. poll skips the -1 of a finished stream.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

ProcessResult runStorelift(const std::vector<std::string>& arguments,
                           const ProcessOptions& options) {
  std::vector<std::string> argv{STORELIFT_LAUNCHER};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runProcess(argv, options);
}

}  // namespace testing_support
