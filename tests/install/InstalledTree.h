#pragma once

#include <map>
#include <optional>
#include <string>

#include "support/TempDir.h"

namespace install_testing {

// This build installed with `cmake --install --prefix` into a fresh
// temporary prefix, as a user or a package would install it.
class InstalledTree {
 public:
  InstalledTree();

  const std::string& prefix() const { return prefix_; }
  std::string launcher() const;
  std::string libraryDirectory() const;
  std::string manualPage() const;
  std::string manualDirectory() const;
  std::string userUnit() const;
  // Moves the whole prefix elsewhere, as an unpacked tree may be; answers
  // the new prefix.
  const std::string& relocate();
  // A scratch directory beside the prefix, removed with it.
  std::string scratch(const std::string& name) const;

 private:
  testing_support::TempDir root_;
  std::string prefix_;
};

// The absolute path of a program found through PATH, or "" when there is none.
std::string findProgram(const std::string& name);

// An environment in which a run of the tool can reach nothing of the real
// user's: home, data, preferences, session bus and system log all point
// into `scratch`.
std::map<std::string, std::optional<std::string>> isolatedEnvironment(const std::string& scratch);

}  // namespace install_testing
