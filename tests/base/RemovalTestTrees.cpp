/*
 * Builds the directory trees for removal tests and turns a tree's state into a map, so that two
 * snapshots can be compared with ==. The two deep builders keep a descriptor of the current level
 * and create entries by short relative names, so path length does not bound the depth. The manager
 * override stands between a removal and the base class's deletion, where it can refuse or count
 * each entry.
 */
#include "RemovalTestTrees.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "base/WbUniqueFd.h"
#include "support/TempDir.h"

namespace base_test {

std::map<std::string, std::string> snapshotTree(const std::string& root) {
  std::map<std::string, std::string> snapshot;
  auto describe = [](const std::string& path) {
    struct stat st {};
    // lstat describes a link itself, so a dangling link is still recorded as a link and not as
    // missing.
    if (::lstat(path.c_str(), &st) != 0) return std::string("missing");
    if (S_ISLNK(st.st_mode)) return "link " + std::filesystem::read_symlink(path).string();
    if (S_ISDIR(st.st_mode)) {
      // Adding or removing an entry moves a directory's modification time, so a file planted and
      // deleted again between two snapshots can still show up.
      return "dir " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
    return "file " + testing_support::readFile(path);
  };
  snapshot["."] = describe(root);
  for (const auto& relative : testing_support::listTree(root)) {
    snapshot[relative] = describe(root + "/" + relative);
  }
  return snapshot;
}

void buildWideTree(const std::string& root, int directories, int filesPerDirectory) {
  testing_support::makeDirectories(root);
  for (int i = 0; i < directories; ++i) {
    const std::string directory = root + "/d" + std::to_string(i);
    testing_support::makeDirectories(directory);
    for (int j = 0; j < filesPerDirectory; ++j) {
      testing_support::writeFile(directory + "/f" + std::to_string(j), "x");
    }
  }
}

void buildChain(const std::string& root, int depth) {
  testing_support::makeDirectories(root);
  wb::UniqueFd current(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (int level = 0; level < depth; ++level) {
    if (!current || ::mkdirat(current.get(), "c", 0700) != 0) {
      throw std::runtime_error("cannot build the chain");
    }
    // The openat runs before the assignment lets go of the parent descriptor it needs. If it
    // fails, the check at the start of the next turn throws.
    current = wb::UniqueFd(::openat(current.get(), "c", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  wb::UniqueFd leaf(::openat(current.get(), "leaf", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  if (!leaf) throw std::runtime_error("cannot make the leaf");
}

void buildComb(const std::string& root, int branches, int depth) {
  for (int branch = 0; branch < branches; ++branch) {
    const std::string top = root + "/b" + std::to_string(branch);
    testing_support::makeDirectories(top);
    wb::UniqueFd current(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int level = 0; level < depth; ++level) {
      if (!current || ::mkdirat(current.get(), "c", 0700) != 0 ||
          ::mkdirat(current.get(), "s", 0700) != 0) {
        throw std::runtime_error("cannot build the comb");
      }
      wb::UniqueFd side(::openat(current.get(), "s/file", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
      if (!side) throw std::runtime_error("cannot build the comb");
      current = wb::UniqueFd(::openat(current.get(), "c", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
  }
}

int ScriptedManager::unlinkEntryAt(int directoryFd, const char* name, bool isDirectory) {
  // Names are matched without their directory, so a refused name is refused at every depth.
  // Returning before the base call leaves the entry on disk and uncounted.
  if (refused_.count(name)) return EPERM;
  const int result = WbFileManager::unlinkEntryAt(directoryFd, name, isDirectory);
  if (result == 0) ++deletions_;
  return result;
}

}  // namespace base_test
