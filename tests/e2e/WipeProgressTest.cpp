// A long wipe's progress as its watchers see it through the real launcher:
// a terminal on standard error (a pseudo-terminal here) and a service
// manager's notify socket (a datagram socket here). strace slows every
// unlinkat down, so that the wipe takes seconds whatever the machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Sandbox.h"
#include "TracedRun.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace e2e_test {
namespace {

using testing_support::writeFile;

// Enough files in one directory for the wipe to last three seconds at 10 ms
// an unlink, few enough for them to be removed by one thread, one at a time.
constexpr int kFiles = 300;
constexpr const char* kSlowUnlinks = "inject=unlinkat:delay_enter=10000";

class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) : fd_(fd) {}
  ~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The service manager's end: every datagram the run sent, in order.
class NotifySocket {
 public:
  explicit NotifySocket(std::string path)
      : path_(std::move(path)), fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
    bound_ = fd_.get() >= 0 &&
             ::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  }
  bool bound() const { return bound_; }
  const std::string& path() const { return path_; }

  std::vector<std::string> received() const {
    std::vector<std::string> messages;
    char buffer[4096];
    for (;;) {
      const ssize_t length = ::recv(fd_.get(), buffer, sizeof(buffer), MSG_DONTWAIT);
      if (length < 0) break;
      messages.emplace_back(buffer, static_cast<std::size_t>(length));
    }
    return messages;
  }

 private:
  std::string path_;
  OwnedFd fd_;
  bool bound_ = false;
};

// Runs argv with standard error on a pseudo-terminal of 200 columns and
// answers what the terminal was shown (the line discipline turns "\n" into
// "\r\n").
std::string runOnTerminal(const std::vector<std::string>& argv,
                          const testing_support::ProcessOptions& options) {
  OwnedFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (master.get() < 0 || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    return {};
  }
  const std::string terminal = ::ptsname(master.get());
  const winsize size{24, 200, 0, 0};
  ::ioctl(master.get(), TIOCSWINSZ, &size);
  const testing_support::ExecArguments exec(argv, options);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    const int fd = ::open(terminal.c_str(), O_RDWR);
    if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(126);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    exec.exec();
    ::_exit(127);
  }
  std::string shown;
  char buffer[4096];
  for (;;) {
    const ssize_t length = ::read(master.get(), buffer, sizeof(buffer));
    if (length > 0) {
      shown.append(buffer, static_cast<std::size_t>(length));
    } else if (length < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO: the last holder of the terminal closed it
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  return shown;
}

class WipeProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto refused = straceRefuses({"unlinkat"})) GTEST_SKIP() << *refused;
    // LeakSanitizer cannot work in a traced process (see Sandbox::runWrapped).
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    sandbox.options.environment["ASAN_OPTIONS"] =
        (sanitizer != nullptr && *sanitizer != '\0' ? std::string(sanitizer) + ":" : "") +
        "detect_leaks=0";
    testing_support::makeDirectories(store + "/clientdata/c");
    writeFile(store + "/data.version", "30");
    for (int i = 0; i < kFiles; ++i) {
      writeFile(store + "/clientdata/c/f" + std::to_string(i), "x");
    }
  }
  std::vector<std::string> slowRun() const {
    return {stracePath(),
            "-f",
            "-qq",
            "-o",
            "/dev/null",
            "-e",
            "trace=unlinkat",
            "-e",
            kSlowUnlinks,
            "--",
            STORELIFT_LAUNCHER,
            "-DataDirectory",
            store};
  }

  Sandbox sandbox;
  // A name that would forge an assignment of the service manager's message,
  // and a line on the terminal, were it not escaped.
  const std::string store = sandbox.path("store\nREADY=1");
  const std::string shownStore = sandbox.path("store\\nREADY=1");
  // The version file and the client data directory, with the files in it.
  const std::string counts = "2 entries, " + std::to_string(kFiles + 1) + " files";
};

// With debug traces on, a trace line comes while the status is shown (the
// wipe's "remove" of the version file, after the client data).
TEST_F(WipeProgress, ATerminalSeesOneLineRedrawnInPlaceAndBlankedAtTheEnd) {
  testing_support::writePreferences(sandbox.path("config"), R"({"DebugStorelift": true})");
  const std::string shown = runOnTerminal(slowRun(), sandbox.options);

  const std::string status = "\rstorelift: wiping " + shownStore + ": ";
  const auto first = shown.find(status);
  ASSERT_NE(first, std::string::npos) << shown;
  EXPECT_NE(shown.find(" files removed, ", first), std::string::npos) << shown;
  EXPECT_NE(shown.find(" files/s", first), std::string::npos) << shown;
  // No line end in the status: every redraw starts over the last one, up to
  // the next carriage return.
  for (auto at = first; at != std::string::npos; at = shown.find(status, at + 1)) {
    const auto end = shown.find('\r', at + 1);
    ASSERT_NE(end, std::string::npos) << shown;
    EXPECT_EQ(shown.find('\n', at), shown.find('\n', end)) << shown.substr(at, end - at);
  }
  const auto last = shown.rfind(status);

  // The last status is blanked with spaces before the summary line, which
  // then starts at the left edge.
  const auto summary = shown.find("Storelift[", last);
  ASSERT_NE(summary, std::string::npos) << shown;
  const std::string tail = shown.substr(last + 1, summary - last - 1);
  const auto textEnd = tail.find_first_of(" \r", tail.find("files/s"));
  ASSERT_NE(textEnd, std::string::npos) << tail;
  const auto blankAt = tail.find('\r');
  ASSERT_NE(blankAt, std::string::npos) << tail;
  const std::string blank = tail.substr(blankAt);
  EXPECT_GE(blank.size(), textEnd + 2) << tail;
  EXPECT_EQ(blank, "\r" + std::string(blank.size() - 2, ' ') + "\r") << tail;
  EXPECT_NE(shown.find("(" + counts + " removed)", summary), std::string::npos) << shown;

  // Every log line starts at the left edge: what stands before it on its
  // line is nothing, or status redraws blanked with spaces.
  EXPECT_NE(shown.find("0: remove " + shownStore + "/data.version"), std::string::npos) << shown;
  for (auto at = shown.find("Storelift["); at != std::string::npos;
       at = shown.find("Storelift[", at + 1)) {
    const auto lineStart = shown.rfind('\n', at);
    const std::string before =
        shown.substr(lineStart == std::string::npos ? 0 : lineStart + 1,
                     at - (lineStart == std::string::npos ? 0 : lineStart + 1));
    if (before.empty()) continue;
    ASSERT_GE(before.size(), 2u) << before;
    ASSERT_EQ(before.back(), '\r') << before;
    const auto blankAt = before.rfind('\r', before.size() - 2);
    ASSERT_NE(blankAt, std::string::npos) << before;
    EXPECT_EQ(before.find_first_not_of(' ', blankAt + 1), before.size() - 1) << before;
  }
}

// --quiet leaves the terminal nothing but errors: no progress line either.
TEST_F(WipeProgress, AQuietRunShowsTheTerminalNoProgress) {
  std::vector<std::string> quiet = slowRun();
  quiet.emplace_back("--quiet");
  const std::string shown = runOnTerminal(quiet, sandbox.options);
  EXPECT_EQ(shown, "");
}

TEST_F(WipeProgress, AServiceManagerHearsTheFiguresAndExtendsItsTimeoutWhileFilesGo) {
  NotifySocket manager(sandbox.path("notify"));
  ASSERT_TRUE(manager.bound()) << std::strerror(errno);
  sandbox.options.environment["NOTIFY_SOCKET"] = manager.path();
  const auto run = testing_support::runProcess(slowRun(), sandbox.options);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  // Standard error is no terminal: nothing of the status line is there.
  EXPECT_EQ(run.err.find('\r'), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("(" + counts + " removed)"), std::string::npos) << run.err;

  const std::vector<std::string> messages = manager.received();
  ASSERT_GE(messages.size(), 2u);
  // Every extension comes with more files removed than the one before it.
  std::optional<long> filesAtLastExtension;
  for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
    const std::string& message = messages[i];
    const std::string prefix = "STATUS=Wiping " + shownStore + ": ";
    ASSERT_TRUE(message.starts_with(prefix)) << message;
    const auto files = message.find(" files removed");
    ASSERT_NE(files, std::string::npos) << message;
    const auto comma = message.rfind(", ", files);
    const long removed = std::stol(message.substr(comma + 2, files - comma - 2));
    if (message.find("\nEXTEND_TIMEOUT_USEC=60000000") == std::string::npos) continue;
    EXPECT_GT(removed, filesAtLastExtension.value_or(0)) << message;
    filesAtLastExtension = removed;
  }
  EXPECT_TRUE(filesAtLastExtension) << "the timeout was never extended";
  EXPECT_EQ(messages.back(), "STATUS=Wiped " + shownStore + ": " + counts + " removed");
}

// A wipe over within its first second, and a run at 88, tell nobody
// anything, and the run at 88 does not even load libsystemd. (A machine so
// busy that the whole quick run takes a second proves nothing of the first.)
TEST_F(WipeProgress, AQuickWipeAndARunAt88SayNothing) {
  NotifySocket manager(sandbox.path("notify"));
  ASSERT_TRUE(manager.bound()) << std::strerror(errno);
  sandbox.options.environment["NOTIFY_SOCKET"] = manager.path();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(sandbox.run({"-DataDirectory", store}).exitStatus, 0);
  if (std::chrono::steady_clock::now() - started < std::chrono::seconds(1)) {
    EXPECT_EQ(manager.received(), std::vector<std::string>{});
  } else {
    (void)manager.received();
  }
  const std::string trace = sandbox.path("trace");
  const auto at88 =
      sandbox.runWrapped({stracePath(), "-f", "-qq", "-o", trace, "-e", "trace=openat,open"},
                         {"-DataDirectory", store});
  EXPECT_EQ(at88.exitStatus, 0) << at88.err;
  EXPECT_EQ(manager.received(), std::vector<std::string>{});
  EXPECT_EQ(testing_support::readFile(trace).find("libsystemd"), std::string::npos);
}

}  // namespace
}  // namespace e2e_test
