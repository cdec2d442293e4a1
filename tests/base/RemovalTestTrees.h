#pragma once

#include <atomic>
#include <map>
#include <set>
#include <string>

#include "base/WbFileManager.h"

namespace base_test {

// Every path below root mapped to what a change would alter: the kind, a
// file's bytes, a link's target, a directory's modification time.
std::map<std::string, std::string> snapshotTree(const std::string& root);

// root/d<i>/f<j> for i < directories, j < filesPerDirectory.
void buildWideTree(const std::string& root, int directories, int filesPerDirectory);

// root/c/c/.../c, depth directories deep, with a file "leaf" at the bottom;
// made through descriptors, since the path outgrows PATH_MAX.
void buildChain(const std::string& root, int depth);

// root/b<i> for i < branches, each a chain like buildChain's in which every
// level also holds a side directory "s" with one file: deep and wide at once.
void buildComb(const std::string& root, int branches, int depth);

// Counts the entries it deleted, and refuses those of the chosen names with EPERM.
class ScriptedManager : public WbFileManager {
 public:
  explicit ScriptedManager(std::set<std::string> refused = {}) : refused_(std::move(refused)) {}
  long deletions() const { return deletions_; }

 protected:
  int unlinkEntryAt(int directoryFd, const char* name, bool isDirectory) override;

 private:
  std::set<std::string> refused_;
  std::atomic<long> deletions_{0};
};

}  // namespace base_test
