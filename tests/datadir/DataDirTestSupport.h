#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/WbFileManager.h"
#include "base/WbString.h"
#include "datadir/Store.h"
#include "datadir/WhackDataDirectory.h"
#include "support/CorvaneFixtures.h"
#include "support/StderrCapture.h"
#include "support/TempDir.h"

namespace datadir_test {

// A private temporary tree for one test. The store is <root>/Corvane (not
// created); the framework's default data directory and the preferences live
// under the root too, so nothing outside it is touched.
class DataDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path root() const { return root_; }
  std::filesystem::path dataDirectory() const { return root_ / "Corvane"; }
  // The store the steps under test work on: dataDirectory() unless a test
  // points them elsewhere.
  Store store() const { return Store(WbString(storeOverride_.value_or(dataDirectory()).string())); }
  void useStoreAt(const std::filesystem::path& path) { storeOverride_ = path; }
  WhackResult whack(WhackKind kind) const { return whackDataDirectory(store(), files(), kind); }
  // The default file manager, which a test may have replaced.
  static WbFileManager& files() { return WbFileManager::defaultManager(); }

  // Builds entries below a base directory from a compact description:
  // "name" a file, "name/" a directory, "name->target" a symbolic link.
  static void createEntries(const std::filesystem::path& base,
                            const std::vector<std::string>& entries);
  static void writeFile(const std::filesystem::path& path, const std::string& content = "x");
  static std::set<std::string> entryNames(const std::filesystem::path& directory);
  static mode_t permissionsOf(const std::filesystem::path& path);

 private:
  std::optional<testing_support::TempDir> temporary_;
  std::optional<testing_support::ScopedEnvironment> environment_;
  std::filesystem::path root_;
  std::optional<std::filesystem::path> storeOverride_;
};

// Collects the tool's log lines (facility "Storelift") written while it
// lives. With traces on, the debug switch and the threshold 0 are set.
class LogCapture {
 public:
  LogCapture(int threshold, bool traces);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Messages of the given level, in order, without the line prefix.
  std::vector<std::string> messages(int level);

 private:
  void finish();
  int savedThreshold_;
  std::optional<testing_support::StderrCapture> capture_;
  bool finished_ = false;
  std::string captured_;
};

// File manager that fails chosen operations the way a real system can but
// root in a container cannot be made to.
class FaultyFileManager : public WbFileManager {
 public:
  // Entry names the removal cannot delete (EPERM), at any depth.
  std::set<std::string> undeletableNames;
  // Source paths that cannot be moved (EBUSY).
  std::set<std::string> unmovablePaths;
  // Paths whose directory creation fails, with the errno it leaves.
  std::map<std::string, int> failingCreations;
  // Paths that another process removes just before removeFileAtPath gets
  // to them, after every check the caller made.
  std::set<std::string> vanishingPaths;
  // Every path removeFileAt was asked to remove, in order.
  std::vector<std::string> removedPaths;

  bool removeFileAt(const WbDirectoryHandle& directory, const WbString& name,
                    WbFileManagerHandler* handler) override;
  bool moveItemAt(const WbDirectoryHandle& directory, const WbString& source,
                  const WbString& destination, std::shared_ptr<WbError>* error) override;
  bool createDirectoryAtPath(const WbString& path, bool withIntermediateDirectories,
                             const WbDictionary* attributes,
                             std::shared_ptr<WbError>* error) override;
  bool createDirectoryAt(const WbDirectoryHandle& directory, const WbString& name,
                         const WbDictionary* attributes, std::shared_ptr<WbError>* error) override;

 protected:
  int unlinkEntryAt(int directoryFd, const char* name, bool isDirectory) override;
};

// Installs a file manager as the default one for its lifetime.
class ScopedDefaultManager {
 public:
  explicit ScopedDefaultManager(std::shared_ptr<WbFileManager> manager);
  ~ScopedDefaultManager();
  ScopedDefaultManager(const ScopedDefaultManager&) = delete;
  ScopedDefaultManager& operator=(const ScopedDefaultManager&) = delete;
};

WbString pathString(const std::filesystem::path& path);
// How the steps name an entry: its directory, opened (not open when it
// cannot be), and its name in it.
WbDirectoryHandle parentOf(const std::filesystem::path& path);
WbString nameOf(const std::filesystem::path& path);

// The reason of the WbDestinationInvalidException that the operation raises;
// the test fails when it raises another or nothing.
std::string destinationInvalidReason(const std::function<void()>& operation);

// The account name as the guards write it into their reasons.
std::string userName();

// Whether an entry is `name` moved aside: "<name>.<unique>", the unique part
// made of letters, digits and '-'.
bool isMovedAside(const std::string& entry, const std::string& name);

}  // namespace datadir_test
