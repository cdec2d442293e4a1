/*
 * Starts D-Bus helper programs for a test and follows their standard output through pipes. Both
 * constructors spawn a program and block in readUntil until its output shows that it is ready: a
 * full address line from dbus-daemon, a NameLost from dbus-monitor. The address from
 * PrivateSessionBus is what a BusMonitor can be given, and each destructor ends its process and
 * reaps it.
 */
#include "support/PrivateSessionBus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

extern char** environ;

namespace testing_support {
namespace {

// Starts a program whose standard output is the answered pipe end.
pid_t spawnWithOutputPipe(const std::vector<std::string>& argv, int* output) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copy, so the program keeps only its standard output while
  // both original pipe ends close on exec.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // posix_spawnp returns the error number itself and does not report through a result of -1.
  if (rc != 0) {
    ::close(fds[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  *output = fds[0];
  return pid;
}

// Reads until the text appears, the pipe closes or the time runs out.
bool readUntil(int fd, std::string& seen, const std::string& text,
               std::chrono::milliseconds limit) {
  // A fixed deadline, so a program that keeps printing other text cannot stretch the wait.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The whole of seen is searched, so a text split over two reads, "NameL" and then "ost", is
  // still found, and one already present returns without reading.
  while (seen.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{fd, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check, which decides whether to
    // give up.
    if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

void stop(pid_t pid) {
  // Guards against a pid of -1, for which kill would signal every process it may reach.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

}  // namespace

PrivateSessionBus::PrivateSessionBus() {
  const std::string config = directory_ / "bus.conf";
  writeFile(config,
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <type>session</type>\n"
            "  <listen>unix:path=" +
                (directory_ / "bus") +
                "</listen>\n"
                "  <auth>EXTERNAL</auth>\n"
                "  <policy context=\"default\">\n"
                "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                "    <allow eavesdrop=\"true\"/>\n"
                "    <allow own=\"*\"/>\n"
                "  </policy>\n"
                "</busconfig>\n");
  int output = -1;
  pid_ = spawnWithOutputPipe(
      {"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address"}, &output);
  std::string seen;
  // The newline shows that the address is complete. --nofork keeps the daemon under the spawned
  // pid, which is the one stop() signals.
  const bool ready = readUntil(output, seen, "\n", std::chrono::seconds(10));
  ::close(output);
  if (!ready) {
    // The destructor does not run when a constructor throws, so the daemon has to be ended here.
    stop(pid_);
    throw std::runtime_error("dbus-daemon did not start");
  }
  address_ = seen.substr(0, seen.find('\n'));
}

PrivateSessionBus::~PrivateSessionBus() { stop(pid_); }

BusMonitor::BusMonitor(const std::string& address, const std::string& matchRule) {
  pid_ = spawnWithOutputPipe({"dbus-monitor", "--address", address, matchRule}, &output_);
  // dbus-monitor reports losing its own name once it has become a monitor;
  // from then on nothing matching is missed.
  if (!readUntil(output_, seen_, "NameLost", std::chrono::seconds(10))) {
    stop(pid_);
    ::close(output_);
    throw std::runtime_error("dbus-monitor did not start: " + seen_);
  }
  // Drops the start-up output so that waitFor does not match against it.
  seen_.clear();
}

BusMonitor::~BusMonitor() {
  stop(pid_);
  ::close(output_);
}

// Output accumulates over calls, so a text that an earlier call already saw is answered at once.
std::string BusMonitor::waitFor(const std::string& text, std::chrono::milliseconds limit) {
  readUntil(output_, seen_, text, limit);
  return seen_;
}

}  // namespace testing_support
