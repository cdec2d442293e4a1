#pragma once

#include <memory>
#include <optional>

#include "base/WbExport.h"
#include "base/WbString.h"
#include "base/WbUniqueFd.h"

// An open directory that work is done in by entry name, so that whatever
// happens to its path meanwhile (a rename, a link put in its place) cannot
// lead the work anywhere else. A handle belongs to a tree: the directory it
// was opened for first, and the directories opened below it through
// WbFileManager::openDirectoryAt. Nothing on another mount than the tree's
// top is opened, removed or written through the tree's handles.
//
// Copies share the one descriptor. The path is only what messages and a dry
// run's record name the directory by; nothing ever resolves it again.
class WB_EXPORT WbDirectoryHandle {
 public:
  // Opens the directory at the path (a link to one included: the path is
  // the caller's choice) as the top of a tree of its own; nothing, with
  // errno set, when no directory can be opened there.
  [[nodiscard]] static std::optional<WbDirectoryHandle> openTreeAtPath(const WbString& path);
  // Takes over an open directory descriptor as the top of a tree.
  [[nodiscard]] static WbDirectoryHandle forOpenTree(wb::UniqueFd directory, WbString path);
  // A directory that is not open (a dry run's record names directories it
  // would make by such handles); every real operation on it fails with the
  // error given, which is why it could not be opened.
  [[nodiscard]] static WbDirectoryHandle unopened(WbString path, int error);

  [[nodiscard]] const WbString& path() const { return path_; }
  // The path that messages give an entry of the directory.
  [[nodiscard]] WbString pathOf(const WbString& name) const {
    return path_.stringByAppendingPathComponent(name);
  }
  [[nodiscard]] bool isOpen() const { return directory_ && *directory_; }
  // Why it is not open; 0 when it is.
  [[nodiscard]] int openError() const { return openError_; }

  // For the base platform's own system calls: the directory, and the top of
  // its tree whose mount everything must be on; -1 when not open.
  [[nodiscard]] int descriptor() const { return directory_ ? directory_->get() : -1; }
  [[nodiscard]] int treeDescriptor() const { return tree_ ? tree_->get() : -1; }
  // The same open directory, named by another path in messages.
  [[nodiscard]] WbDirectoryHandle withPath(WbString path) const {
    return {directory_, tree_, std::move(path), openError_};
  }
  // A directory below this one, opened through it, in the same tree.
  [[nodiscard]] WbDirectoryHandle child(wb::UniqueFd directory, const WbString& name) const;

 private:
  using SharedFd = std::shared_ptr<const wb::UniqueFd>;
  WbDirectoryHandle(SharedFd directory, SharedFd tree, WbString path, int openError)
      : directory_(std::move(directory)),
        tree_(std::move(tree)),
        path_(std::move(path)),
        openError_(openError) {}

  SharedFd directory_;
  SharedFd tree_;
  WbString path_;
  int openError_ = 0;
};
