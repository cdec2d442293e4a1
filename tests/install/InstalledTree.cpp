#include "InstalledTree.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "support/ChildProcess.h"

namespace install_testing {

using testing_support::makeDirectories;
using testing_support::runProcess;

InstalledTree::InstalledTree() : prefix_(root_ / "prefix") {
  const auto result =
      runProcess({STORELIFT_CMAKE_COMMAND, "--install", STORELIFT_BINARY_DIR, "--prefix", prefix_});
  if (result.exitStatus != 0) {
    throw std::runtime_error("cmake --install failed:\n" + result.out + result.err);
  }
}

std::string InstalledTree::launcher() const {
  return prefix_ + "/" STORELIFT_INSTALL_BINDIR "/storelift";
}

std::string InstalledTree::libraryDirectory() const {
  return prefix_ + "/" STORELIFT_INSTALL_LIBDIR;
}

std::string InstalledTree::manualDirectory() const {
  return prefix_ + "/" STORELIFT_INSTALL_MANDIR;
}

std::string InstalledTree::manualPage() const { return manualDirectory() + "/man1/storelift.1"; }

std::string InstalledTree::userUnit() const {
  return prefix_ + "/lib/systemd/user/storelift.service";
}

const std::string& InstalledTree::relocate() {
  const std::string moved = root_ / "moved";
  if (std::rename(prefix_.c_str(), moved.c_str()) != 0) {
    throw std::runtime_error("cannot move " + prefix_);
  }
  prefix_ = moved;
  return prefix_;
}

std::string InstalledTree::scratch(const std::string& name) const {
  const std::string path = root_ / name;
  makeDirectories(path);
  return path;
}

std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream directories(path ? path : "/usr/bin:/bin");
  for (std::string directory; std::getline(directories, directory, ':');) {
    if (directory.empty()) continue;
    const std::string candidate = directory + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::map<std::string, std::optional<std::string>> isolatedEnvironment(const std::string& scratch) {
  return {{"HOME", scratch + "/home"},
          {"XDG_DATA_HOME", scratch + "/data"},
          {"XDG_CONFIG_HOME", scratch + "/config"},
          {"JRN_SOCKET", scratch + "/no-syslog"},
          {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
          {"CORVANE_LOG_LEVEL", std::nullopt},
          {"CORVANE_LOG_QUIET", std::nullopt}};
}

}  // namespace install_testing
