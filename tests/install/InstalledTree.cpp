/*
 * Runs the project's CMake install into a temporary directory and answers where things ended up.
 * The constructor picks home, prefix and DESTDIR, runs the install and keeps its output. Fixed
 * locations are then computed from DESTDIR plus prefix, while the unit files are found by parsing
 * that output. The free functions query the machine's own tools and build the environments in
 * which tests run them.
 */
#include "InstalledTree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace install_test {

using testing_support::linesOf;
using testing_support::makeDirectories;
using testing_support::ProcessOptions;
using testing_support::runProcess;

namespace {

// Shared by the constructor, which creates the directory, and userManagerEnvironment(), which
// names it.
std::string runtimeDirectory(const std::string& home) { return home + "/.runtime"; }

}  // namespace

// The paths must be set before the command is run, since userManagerEnvironment() reads home_,
// destdir_ and prefix_. A failing install is kept in result_ for installed() to report; only a
// failed chmod throws here.
InstalledTree::InstalledTree(Prefix kind, const std::vector<std::string>& definitions) {
  home_ = root_ / (kind == Prefix::kOddHome ? "home of 100%h user" : "home");
  switch (kind) {
    case Prefix::kHome:
    case Prefix::kOddHome:
      prefix_ = home_ + "/.local";
      break;
    case Prefix::kSystem:
      destdir_ = root_ / "destdir";
      prefix_ = "/usr";
      break;
    case Prefix::kElsewhere:
      prefix_ = root_ / "opt/storelift";
      break;
    case Prefix::kQuoted:
      prefix_ = root_ / "it's";
      break;
  }
  makeDirectories(runtimeDirectory(home_));
  // XDG_RUNTIME_DIR is required to be accessible to its owner alone, whatever the umask gave.
  if (::chmod(runtimeDirectory(home_).c_str(), 0700) != 0) {
    throw std::runtime_error("cannot make " + runtimeDirectory(home_) + " private");
  }

  std::vector<std::string> command = {STORELIFT_CMAKE_COMMAND};
  // cmake --install takes no -D options, so definitions need the generated script run directly.
  // There the prefix is itself a definition, and cmake wants them all ahead of -P.
  if (definitions.empty()) {
    command.insert(command.end(), {"--install", STORELIFT_BINARY_DIR, "--prefix", prefix_});
  } else {
    command.push_back("-DCMAKE_INSTALL_PREFIX=" + prefix_);
    for (const std::string& definition : definitions) command.push_back("-D" + definition);
    command.insert(command.end(), {"-P", STORELIFT_BINARY_DIR "/cmake_install.cmake"});
  }
  ProcessOptions options;
  options.environment = userManagerEnvironment();
  // Set in both cases: a DESTDIR inherited from the caller would put the files where onDisk() does
  // not look.
  options.environment["DESTDIR"] =
      destdir_.empty() ? std::nullopt : std::optional<std::string>(destdir_);
  result_ = runProcess(command, options);
}

// Plain concatenation, so the path must be absolute or empty. For Prefix::kSystem "/usr" becomes
// "<root>/destdir/usr"; without DESTDIR the path comes back unchanged.
std::string InstalledTree::onDisk(const std::string& installedPath) const {
  return destdir_ + installedPath;
}

std::string InstalledTree::launcher() const {
  return root() + "/" STORELIFT_INSTALL_BINDIR "/storelift";
}

std::string InstalledTree::publicLibraryDirectory() const {
  return root() + "/" STORELIFT_INSTALL_LIBDIR;
}

std::string InstalledTree::privateLibraryDirectory() const {
  return root() + "/" STORELIFT_INSTALL_PRIVATE_LIBDIR;
}

std::string InstalledTree::manualDirectory() const { return root() + "/" STORELIFT_INSTALL_MANDIR; }

std::string InstalledTree::manualPage() const { return manualDirectory() + "/man1/storelift.1.gz"; }

std::string InstalledTree::documentDirectory() const {
  return root() + "/" STORELIFT_INSTALL_DOCDIR;
}

std::string InstalledTree::bashCompletionDirectory() const {
  return root() + "/" STORELIFT_INSTALL_DATADIR "/bash-completion/completions";
}

std::string InstalledTree::zshCompletionDirectory() const {
  return root() + "/" STORELIFT_INSTALL_DATADIR "/zsh/vendor-completions";
}

// Reads the lines CMake prints per file: "-- Installing: /a/b" gives "/a/b". CMake includes
// DESTDIR in them. They are a record of the install, so they keep the old paths after relocate().
std::vector<std::string> InstalledTree::installedFiles() const {
  std::vector<std::string> files;
  for (const std::string& line : linesOf(result_.out)) {
    for (const std::string lead : {"-- Installing: ", "-- Up-to-date: "}) {
      if (line.starts_with(lead)) files.push_back(line.substr(lead.size()));
    }
  }
  return files;
}

// The added "/" makes the match start at a path component: "storelift.service" does not match
// "my-storelift.service". The name may include a directory, as serverDropIn() uses.
std::string InstalledTree::installedFile(const std::string& name) const {
  std::string found;
  for (const std::string& file : installedFiles()) {
    if (!file.ends_with("/" + name)) continue;
    if (!found.empty()) return "";
    found = file;
  }
  return found;
}

// With the XDG variables cleared, the defaults below HOME apply, whatever the real user has set.
Environment InstalledTree::userManagerEnvironment() const {
  return {{"HOME", home_},
          {"XDG_RUNTIME_DIR", runtimeDirectory(home_)},
          {"XDG_CONFIG_HOME", std::nullopt},
          {"XDG_DATA_HOME", std::nullopt},
          {"XDG_CONFIG_DIRS", std::nullopt},
          {"XDG_DATA_DIRS", std::nullopt},
          {"MANPATH", manualDirectory()}};
}

std::string InstalledTree::relocate() {
  const std::string moved = root_ / "moved";
  if (std::rename(root().c_str(), moved.c_str()) != 0) {
    throw std::runtime_error("cannot move " + root());
  }
  // The moved directory is the prefix itself, with no staging in front, so a leftover DESTDIR
  // would make root() wrong.
  destdir_.clear();
  prefix_ = moved;
  return prefix_;
}

// The name shares a directory with the tree, so it must differ from the names used there, such as
// "home", "destdir" and "moved". Asking twice for one name gives the same directory.
std::string InstalledTree::scratch(const std::string& name) const {
  std::string path = root_ / name;
  makeDirectories(path);
  return path;
}

std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream directories(path ? path : "/usr/bin:/bin");
  for (std::string directory; std::getline(directories, directory, ':');) {
    // A shell takes an empty PATH entry as the current directory; here it is skipped.
    if (directory.empty()) continue;
    std::string candidate = directory;
    candidate += "/";
    candidate += name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string requireProgram(const std::string& name, const std::string& package) {
  std::string path = findProgram(name);
  // Non-fatal, so the caller goes on with an empty path and must check it if that matters.
  EXPECT_FALSE(path.empty()) << name << " is missing; install the Debian package " << package;
  return path;
}

std::string systemdUserUnitDirectory(const std::string& prefix) {
  std::vector<std::string> command = {requireProgram("pkg-config", "pkg-config")};
  // Overrides the prefix variable inside systemd.pc, so directories defined in terms of it move
  // along.
  if (!prefix.empty()) command.push_back("--define-variable=prefix=" + prefix);
  command.insert(command.end(), {"--variable=systemduserunitdir", "systemd"});
  const auto result = runProcess(command);
  EXPECT_EQ(result.exitStatus, 0) << "systemd.pc comes with the Debian package systemd\n"
                                  << result.err;
  const auto lines = linesOf(result.out);
  return lines.empty() ? "" : lines.front();
}

std::vector<std::string> userManagerSearchPath(const Environment& environment) {
  ProcessOptions options;
  options.environment = environment;
  const auto result =
      runProcess({requireProgram("systemd-analyze", "systemd"), "--user", "unit-paths"}, options);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  return linesOf(result.out);
}

Environment isolatedEnvironment(const std::string& scratch) {
  return {{"HOME", scratch + "/home"},
          {"XDG_DATA_HOME", scratch + "/data"},
          {"XDG_CONFIG_HOME", scratch + "/config"},
          {"JRN_SOCKET", scratch + "/no-syslog"},
          {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
          {"CORVANE_LOG_LEVEL", std::nullopt},
          {"CORVANE_LOG_QUIET", std::nullopt}};
}

// Sections are ignored and the value is returned raw, quotes included. Matching "key=" keeps
// "ExecStart" from finding "ExecStartPre=", and a space before the "=" is not accepted.
std::string unitSetting(const std::string& unit, const std::string& key) {
  for (const std::string& line : linesOf(unit)) {
    if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
  }
  return "";
}

}  // namespace install_test
