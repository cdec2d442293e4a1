#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/WbCollections.h"
#include "base/WbDirectoryHandle.h"
#include "base/WbError.h"
#include "base/WbObject.h"
#include "base/WbString.h"
#include "base/platform/WbAccount.h"
#include "base/platform/WbPermissions.h"

WB_EXPORT extern const WbString WbFileTypeDirectory;
WB_EXPORT extern const WbString WbFileTypeRegular;
WB_EXPORT extern const WbString WbFileTypeSymbolicLink;
WB_EXPORT extern const WbString WbFileTypeUnknown;
// Attribute key whose number value is the POSIX mode of a new item.
WB_EXPORT extern const WbString WbFilePosixPermissions;

// An item's own attributes (a link's, not its target's).
struct WB_EXPORT WbFileAttributes {
  WbString fileType;
  WbAccountID ownerID{0};
  WbPermissions posixPermissions = 0;
  std::int64_t size = 0;

  // The owner's login name, else its number; looked up on each call,
  // since the lookup reads the password database and few callers need it.
  WbString fileOwnerAccountName() const;
};

// Handler argument of removeFileAtPath:handler:: told, in steps, how many
// files (every item but a directory) the removal has deleted so far. The
// removal runs on several threads and calls it from any of them, so an
// implementation must be safe to call concurrently and must not block.
class WB_EXPORT WbFileManagerHandler {
 public:
  virtual ~WbFileManagerHandler();
  virtual void fileManagerDidRemoveFiles(std::size_t count) noexcept = 0;
};

// POSIX file operations. The default manager can be replaced for tests by a
// subclass that fails chosen operations (setDefaultManager). Removal never
// follows a symbolic link and takes whole trees like `rm -rf`. Every
// operation that answers NO (or nothing) leaves errno telling why.
class WB_EXPORT WbFileManager : public WbObject {
 public:
  WbFileManager();
  ~WbFileManager() override;

  static WbFileManager& defaultManager();
  // Test seam: replaces the default manager; nullptr restores the real one.
  static void setDefaultManager(std::shared_ptr<WbFileManager> manager);

  // Follows links: a dangling link does not exist.
  virtual bool fileExistsAtPath(const WbString& path);
  // With intermediates, missing parents are made too and an existing
  // directory (or a link to one) answers YES untouched. The
  // WbFilePosixPermissions number is the mode of every directory made,
  // narrowed by the umask.
  virtual bool createDirectoryAtPath(const WbString& path, bool withIntermediateDirectories,
                                     const WbDictionary* attributes,
                                     std::shared_ptr<WbError>* error);
  // Never follows a link at the path; replaces a regular file's content (its
  // mode stays; the WbFilePosixPermissions attribute applies to a new file).
  virtual bool createFileAtPath(const WbString& path, const WbData* contents,
                                const WbDictionary* attributes);
  // Removes the item and everything beneath it; answers NO when anything
  // stays, and NO with ENOENT when nothing was there. It never crosses into
  // another mount than that of the directory holding the item: a mount
  // point at or below the item stays untouched with the directories above
  // it, and the answer is NO with EXDEV, the error's filePath naming the
  // mount point. The handler, when there is one, hears of every file
  // deleted.
  virtual bool removeFileAtPath(const WbString& path, WbFileManagerHandler* handler);
  virtual bool removeItemAtPath(const WbString& path, std::shared_ptr<WbError>* error);
  // rename(2) that never replaces an existing destination.
  virtual bool moveItemAtPath(const WbString& source, const WbString& destination,
                              std::shared_ptr<WbError>* error);
  // Entry names without "." and ".."; nothing when the path cannot be listed.
  virtual std::optional<std::vector<WbString>> contentsOfDirectoryAtPath(
      const WbString& path, std::shared_ptr<WbError>* error);
  // lstat(2): the item's own attributes.
  virtual std::optional<WbFileAttributes> attributesOfItemAtPath(const WbString& path,
                                                                 std::shared_ptr<WbError>* error);

  // The same operations on one entry of an open directory, never reached
  // through a path: `name` is a single component, and what the path of the
  // directory leads to meanwhile does not matter. None of them follows a
  // link at the name, but for fileExistsAt; errors name the entry by the
  // directory's path joined with it. Nothing on another mount than that of
  // the directory's tree is opened or removed: such a directory, and
  // anything removed at it, answers NO with EXDEV.

  // Opens the directory `name` of `directory` as a handle of the same
  // tree; a link there is refused (ENOTDIR).
  virtual std::optional<WbDirectoryHandle> openDirectoryAt(const WbDirectoryHandle& directory,
                                                           const WbString& name,
                                                           std::shared_ptr<WbError>* error);
  virtual bool fileExistsAt(const WbDirectoryHandle& directory, const WbString& name);
  // Makes the one directory (its parent is the handle); an existing
  // directory answers YES untouched, a link to one does not.
  virtual bool createDirectoryAt(const WbDirectoryHandle& directory, const WbString& name,
                                 const WbDictionary* attributes, std::shared_ptr<WbError>* error);
  virtual bool createFileAt(const WbDirectoryHandle& directory, const WbString& name,
                            const WbData* contents, const WbDictionary* attributes);
  virtual bool removeFileAt(const WbDirectoryHandle& directory, const WbString& name,
                            WbFileManagerHandler* handler);
  virtual bool removeItemAt(const WbDirectoryHandle& directory, const WbString& name,
                            std::shared_ptr<WbError>* error);
  // Both names are entries of the directory; never replaces.
  virtual bool moveItemAt(const WbDirectoryHandle& directory, const WbString& source,
                          const WbString& destination, std::shared_ptr<WbError>* error);
  virtual std::optional<std::vector<WbString>> contentsOfDirectory(
      const WbDirectoryHandle& directory, std::shared_ptr<WbError>* error);
  virtual std::optional<WbFileAttributes> attributesOfItemAt(const WbDirectoryHandle& directory,
                                                             const WbString& name,
                                                             std::shared_ptr<WbError>* error);

  WbString className() const override;

 protected:
  // The one place where the removal deletes an entry, relative to an open
  // directory; answers 0 or an errno value. Test managers override it to
  // make chosen entries undeletable. May be called from several threads.
  virtual int unlinkEntryAt(int directoryFd, const char* name, bool isDirectory);

 private:
  bool removeItem(const WbString& path, WbFileManagerHandler* handler,
                  std::shared_ptr<WbError>* error);
  bool removeEntry(const WbDirectoryHandle& directory, const WbString& name,
                   WbFileManagerHandler* handler, std::shared_ptr<WbError>* error);

  // Lends the tree remover unlinkEntryAt and the handler.
  class TreeRemoverClient;
};
