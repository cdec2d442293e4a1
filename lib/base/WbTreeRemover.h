#pragma once

#include <string_view>

class WbFileManager;

// Removes a file system item and, for a directory, everything beneath it,
// the way `rm -rf` does, with these guarantees:
//  - it never follows a symbolic link: a link is removed as a link, and a
//    directory swapped for a link while the walk runs cannot lead it out of
//    the tree (every directory is opened relative to its verified parent with
//    O_NOFOLLOW, and its identity checked against what fstatat saw);
//  - memory and open descriptors stay bounded however large or deep the tree
//    is (deep directories are closed and found again through ".." with their
//    identity checked);
//  - it deletes only through WbFileManager::unlinkEntryAt;
//  - it removes what it can, and reports success only when nothing is left.
// Independent subtrees are removed by a small pool of threads that lives only
// for the duration of one call.
class WbTreeRemover {
 public:
  explicit WbTreeRemover(WbFileManager& manager) : manager_(manager) {}

  // Answers 0 when the item is gone, else the errno value of the first
  // failure (ENOTEMPTY when entries stayed without a more telling error).
  int removeItemAtPath(std::string_view path);

 private:
  class Walker;
  class Pool;
  struct Shared;

  WbFileManager& manager_;
};
