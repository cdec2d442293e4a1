/*
 * Runs test code under an unprivileged account and finds a launcher which that account can run.
 * runAsUnprivilegedUser() forks, drops the ids in the child and brings the body's text back over a
 * pipe. launcherForUnprivilegedUser() probes the build through it, stages a copy only when the
 * probe does not answer "yes", and keeps that answer for the rest of the process.
 */
#include "support/Unprivileged.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "support/TempDir.h"

namespace testing_support {

UnprivilegedUser unprivilegedUser() {
  const passwd* nobody = ::getpwnam("nobody");
  return nobody ? UnprivilegedUser{nobody->pw_uid, nobody->pw_gid} : UnprivilegedUser{65534, 65534};
}

void giveToUnprivilegedUser(const std::string& path) {
  const UnprivilegedUser user = unprivilegedUser();
  // lchown changes a symbolic link itself, not its target.
  if (::lchown(path.c_str(), user.uid, user.gid) != 0) {
    throw std::runtime_error("lchown failed for " + path);
  }
}

namespace {

bool unprivilegedUserCanRunTheBuild() {
  // access() judges by the real ids, which the child sets along with the effective ones.
  return runAsUnprivilegedUser([] {
           return ::access(STORELIFT_LAUNCHER, X_OK) == 0 && ::access(STORELIFT_LIBRARY, R_OK) == 0
                      ? "yes"
                      : "no";
         }) == "yes";
}

// The launcher finds its library relative to itself, and the libraries find
// each other beside themselves, so the copy keeps the build's layout.
std::string stageReachableLauncher(const std::string& root) {
  namespace fs = std::filesystem;
  const fs::path build = STORELIFT_BINARY_DIR;
  const fs::path launcher = fs::path(root) / fs::relative(STORELIFT_LAUNCHER, build);
  const fs::path libraries = fs::path(root) / fs::relative(STORELIFT_LIBDIR, build);
  fs::create_directories(launcher.parent_path());
  fs::create_directories(libraries);
  fs::copy_file(STORELIFT_LAUNCHER, launcher);
  for (const auto& entry : fs::directory_iterator(STORELIFT_LIBDIR)) {
    if (entry.is_regular_file()) fs::copy_file(entry.path(), libraries / entry.path().filename());
  }
  // Opened from the top, whatever the umask: every directory on the way.
  for (fs::path directory = libraries; directory != fs::path(root).parent_path();
       directory = directory.parent_path()) {
    fs::permissions(directory, fs::perms(0755));
  }
  // The launcher's directory need not lie on the way from the libraries up to root.
  fs::permissions(launcher.parent_path(), fs::perms(0755));
  return launcher.string();
}

}  // namespace

std::string launcherForUnprivilegedUser() {
  // Static, so that the staged copy outlives every caller.
  static const std::unique_ptr<TempDir> staging = std::make_unique<TempDir>();
  static const std::string launcher = unprivilegedUserCanRunTheBuild()
                                          ? STORELIFT_LAUNCHER
                                          : stageReachableLauncher(staging->path());
  return launcher;
}

std::string runAsUnprivilegedUser(const std::function<std::string()>& body) {
  // Looked up before fork: the child only drops its ids and runs the body.
  const UnprivilegedUser user = unprivilegedUser();
  int channel[2];
  if (::pipe(channel) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::close(channel[0]);
    // The groups go first: once setresuid has given up root, they can no longer be changed.
    // Without root, the body runs as the current account.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
         ::setresuid(user.uid, user.uid, user.uid) != 0)) {
      ::_exit(3);
    }
    std::string report;
    // An exception that escaped would let the child carry on with the caller's tests.
    try {
      report = body();
    } catch (...) {
      report = "the body raised";
    }
    const bool written =
        ::write(channel[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    ::_exit(written ? 0 : 4);
  }
  ::close(channel[1]);
  std::string report;
  char buffer[512];
  // Read to the end before waitpid: a report larger than the pipe holds would block the child's
  // write while the parent waited.
  for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
    report.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(channel[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) != child) throw std::runtime_error("waitpid failed");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // This is the raw wait status, so exit code 3 shows as 768 on Linux.
    ADD_FAILURE() << "the unprivileged child ended with status " << status;
  }
  return report;
}

}  // namespace testing_support
