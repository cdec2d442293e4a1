#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace install_test {

using Environment = std::map<std::string, std::optional<std::string>>;

// Where a test installs this build, as a user or a packager would.
enum class Prefix {
  kHome,       // ~/.local of a scratch home: the README's recipe
  kOddHome,    // the same in a home whose path holds a space and a '%'
  kSystem,     // /usr, staged below DESTDIR as a package build does
  kElsewhere,  // a prefix outside the home directory, like /opt/storelift
  kQuoted,     // a prefix whose path holds an apostrophe
};

// This build installed into a fresh temporary prefix. The install runs with
// HOME pointing at a scratch home beside the prefix, so nothing depends on
// the real user's.
class InstalledTree {
 public:
  // `definitions` ("NAME=value") are handed to the install script, as
  // `cmake -DNAME=value -P cmake_install.cmake` does; without any, the
  // install is the README's `cmake --install`.
  explicit InstalledTree(Prefix kind = Prefix::kHome,
                         const std::vector<std::string>& definitions = {});

  // Whether the install ended well, and what it printed.
  bool installed() const { return result_.exitStatus == 0; }
  std::string output() const { return result_.out + result_.err; }

  const std::string& home() const { return home_; }
  // The prefix the installed files name: /usr for Prefix::kSystem.
  const std::string& prefix() const { return prefix_; }
  // Where a path of the installed tree is on this machine (below DESTDIR
  // for Prefix::kSystem).
  std::string onDisk(const std::string& installedPath) const;
  // onDisk(prefix()).
  std::string root() const { return onDisk(prefix_); }

  std::string launcher() const;
  std::string publicLibraryDirectory() const;
  std::string privateLibraryDirectory() const;
  std::string manualDirectory() const;
  std::string manualPage() const;
  std::string documentDirectory() const;
  // Where bash-completion's loader and zsh look for storelift's completion.
  std::string bashCompletionDirectory() const;
  std::string zshCompletionDirectory() const;
  // Every file the install reported, on disk, in its order.
  std::vector<std::string> installedFiles() const;
  // The one installed file whose path ends with `/name`, or "" when there is
  // not exactly one.
  std::string installedFile(const std::string& name) const;
  std::string userUnit() const { return installedFile("storelift.service"); }
  std::string serverDropIn() const { return installedFile("quarnel.service.d/storelift.conf"); }

  // The environment in which `systemd-analyze --user` sees this home as the
  // user manager of its owner would: its unit paths, a runtime directory of
  // its own, and the installed manual pages for Documentation=.
  Environment userManagerEnvironment() const;

  // Moves the whole tree elsewhere, as an unpacked tree may be; answers its
  // new place on disk.
  std::string relocate();
  // A scratch directory beside the tree, removed with it.
  std::string scratch(const std::string& name) const;

 private:
  testing_support::TempDir root_;
  std::string home_;
  std::string destdir_;
  std::string prefix_;
  testing_support::ProcessResult result_;
};

// The absolute path of a program found through PATH, or "" when there is none.
std::string findProgram(const std::string& name);

// Like findProgram, and a test failure naming the Debian package to install
// when the program is missing.
std::string requireProgram(const std::string& name, const std::string& package);

// What `pkg-config --variable=systemduserunitdir systemd` answers, with
// systemd's prefix replaced by `prefix` when one is given.
std::string systemdUserUnitDirectory(const std::string& prefix = "");

// The directories `systemd-analyze --user unit-paths` searches in that
// environment.
std::vector<std::string> userManagerSearchPath(const Environment& environment);

// An environment in which a run of the tool can reach nothing of the real
// user's: home, data, preferences, session bus and system log all point
// into `scratch`.
Environment isolatedEnvironment(const std::string& scratch);

// The value of the first "key=" line of a unit file, or "" without one.
std::string unitSetting(const std::string& unit, const std::string& key);

}  // namespace install_test
