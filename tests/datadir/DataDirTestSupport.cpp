/*
 * Gives the data directory tests a throwaway tree, a view of the tool's log lines and a file
 * manager that fails on request. SetUp points the XDG variables into the tree, and LogCapture
 * relies on that when it writes and removes the preferences file, so a capture belongs inside a
 * running test. Faults are chosen by filling the public sets of FaultyFileManager, which
 * ScopedDefaultManager then installs as the default that the fixture's files() hands to the code
 * under test.
 */
#include "DataDirTestSupport.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "base/WbError.h"
#include "base/WbException.h"
#include "base/WbProcessInfo.h"
#include "corvane/KVRLog.h"
#include "logging/StoreliftLog.h"

namespace fs = std::filesystem;

namespace datadir_test {

WbString pathString(const fs::path& path) { return WbString(path.string()); }

// Does not fail when the directory cannot be opened: the handle returned then is unopened and
// carries the path and the errno of the attempt, for the step under test to deal with.
WbDirectoryHandle parentOf(const fs::path& path) {
  const WbString parent = pathString(path.parent_path());
  auto opened = WbDirectoryHandle::openTreeAtPath(parent);
  return opened ? std::move(*opened) : WbDirectoryHandle::unopened(parent, errno);
}

WbString nameOf(const fs::path& path) { return pathString(path.filename()); }

// For the name "Corvane", "Corvane.1a-2" counts, while "Corvane." fails the length test (8 is not
// more than 7 + 1) and "Corvane.a_b" fails on the underscore.
bool isMovedAside(const std::string& entry, const std::string& name) {
  if (entry.size() <= name.size() + 1 || !entry.starts_with(name + ".")) return false;
  return std::ranges::all_of(entry.substr(name.size() + 1), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

void DataDirectoryTest::SetUp() {
  temporary_.emplace();
  root_ = temporary_->path();
  testing_support::makeDirectories((root_ / "xdg-config" / "storelift").string());
  environment_.emplace();
  environment_->set("XDG_CONFIG_HOME", (root_ / "xdg-config").string());
  environment_->set("XDG_DATA_HOME", (root_ / "xdg-data").string());
}

void DataDirectoryTest::TearDown() {
  // The variables are restored first, so they never name a tree that is already gone.
  environment_.reset();
  temporary_.reset();
}

void DataDirectoryTest::writeFile(const fs::path& path, const std::string& content) {
  testing_support::writeFile(path.string(), content);
}

void DataDirectoryTest::createEntries(const fs::path& base,
                                      const std::vector<std::string>& entries) {
  fs::create_directories(base);
  for (const std::string& entry : entries) {
    // The arrow is tested before the trailing slash, so "link->dir/" makes a link to "dir/" and
    // not a directory. Targets are not checked and may dangle. Parents of a link are not created,
    // so an entry that makes them has to come earlier in the list.
    if (const auto arrow = entry.find("->"); arrow != std::string::npos) {
      fs::create_symlink(entry.substr(arrow + 2), base / entry.substr(0, arrow));
    } else if (entry.ends_with('/')) {
      fs::create_directories(base / entry);
    } else {
      // Each file holds its own entry text, which lets a test tell which file it finds after a
      // move.
      writeFile(base / entry, entry);
    }
  }
}

std::set<std::string> DataDirectoryTest::entryNames(const fs::path& directory) {
  const std::vector<std::string> names = testing_support::listDirectory(directory.string());
  return {names.begin(), names.end()};
}

mode_t DataDirectoryTest::permissionsOf(const fs::path& path) {
  struct stat status {};
  // lstat reports on a link itself and not its target. The failure value has bits outside 07777,
  // so it cannot equal real permissions.
  if (::lstat(path.c_str(), &status) != 0) return static_cast<mode_t>(-1);
  return status.st_mode & 07777;
}

LogCapture::LogCapture(int threshold, bool traces) : savedThreshold_(_KVRLogLevel) {
  if (traces) {
    // The switch is read from the running application's preferences, and the
    // test program runs the tool's code.
    WbProcessInfo::processInfo().setProcessName("storelift");
    testing_support::writePreferences(std::getenv("XDG_CONFIG_HOME"),
                                      R"({"DebugStorelift": true})");
  }
  // Done after the preferences are written, as finish() does it after they are removed, so that
  // the switch goes by the file's present state.
  StoreliftResetDebugSwitch();
  _KVRLogLevel = threshold;
  // Text still buffered belongs to the output before the capture and must not end up in it.
  std::cerr.flush();
  capture_.emplace();
}

LogCapture::~LogCapture() { finish(); }

// Runs once, from the first call of messages() or from the destructor. It ends the capture, so
// lines logged after the first messages() call are not collected, and later calls read the saved
// text.
void LogCapture::finish() {
  if (finished_) return;
  finished_ = true;
  std::cerr.flush();
  captured_ = capture_->text();
  capture_.reset();
  _KVRLogLevel = savedThreshold_;
  if (const char* config = std::getenv("XDG_CONFIG_HOME")) {
    // The overload with an error code does not throw for a file that is missing or cannot be
    // removed, which matters because the destructor comes through here.
    std::error_code ignored;
    fs::remove(fs::path(config) / "storelift" / "preferences.json", ignored);
  }
  StoreliftResetDebugSwitch();
  // The capture hid these lines from the test's own output; a failure needs them.
  if (::testing::Test::HasFailure()) std::cerr << captured_;
}

std::vector<std::string> LogCapture::messages(int level) {
  finish();
  // For level 3 the marker is "] 3: ", so "Storelift[12] 3: moved" yields "moved". Further lines
  // of a multi-line message lack the "Storelift[" prefix and are skipped.
  const std::string marker = "] " + std::to_string(level) + ": ";
  std::vector<std::string> result;
  std::istringstream lines(captured_);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("Storelift[")) continue;
    const auto at = line.find(marker);
    if (at == std::string::npos) continue;
    result.push_back(line.substr(at + marker.size()));
  }
  return result;
}

bool FaultyFileManager::removeFileAt(const WbDirectoryHandle& directory, const WbString& name,
                                     WbFileManagerHandler* handler) {
  const std::string path = directory.pathOf(name).fileSystemRepresentation();
  // Recorded before anything is removed, so the list holds attempts, including those that fail or
  // find the entry gone.
  removedPaths.push_back(path);
  if (vanishingPaths.contains(path)) std::filesystem::remove_all(path);
  return WbFileManager::removeFileAt(directory, name, handler);
}

bool FaultyFileManager::moveItemAt(const WbDirectoryHandle& directory, const WbString& source,
                                   const WbString& destination, std::shared_ptr<WbError>* error) {
  const WbString path = directory.pathOf(source);
  if (unmovablePaths.contains(path.fileSystemRepresentation())) {
    if (error) *error = WbError::posixError(EBUSY, "rename", path);
    // Set after the error object is built, so that building it cannot change the errno the caller
    // sees.
    errno = EBUSY;
    return false;
  }
  return WbFileManager::moveItemAt(directory, source, destination, error);
}

bool FaultyFileManager::createDirectoryAt(const WbDirectoryHandle& directory, const WbString& name,
                                          const WbDictionary* attributes,
                                          std::shared_ptr<WbError>* error) {
  const WbString path = directory.pathOf(name);
  // Shares failingCreations with createDirectoryAtPath, so one entry covers creation by handle and
  // by path. The key is the full path and has to match as text.
  if (const auto failing = failingCreations.find(path.fileSystemRepresentation());
      failing != failingCreations.end()) {
    if (error) *error = WbError::posixError(failing->second, "mkdir", path);
    errno = failing->second;
    return false;
  }
  return WbFileManager::createDirectoryAt(directory, name, attributes, error);
}

bool FaultyFileManager::createDirectoryAtPath(const WbString& path,
                                              bool withIntermediateDirectories,
                                              const WbDictionary* attributes,
                                              std::shared_ptr<WbError>* error) {
  if (const auto failing = failingCreations.find(path.fileSystemRepresentation());
      failing != failingCreations.end()) {
    if (error) *error = WbError::posixError(failing->second, "mkdir", path);
    errno = failing->second;
    return false;
  }
  return WbFileManager::createDirectoryAtPath(path, withIntermediateDirectories, attributes, error);
}

int FaultyFileManager::unlinkEntryAt(int directoryFd, const char* name, bool isDirectory) {
  // Reports failure by returning the error number itself, unlike the overrides above, which return
  // false and set errno.
  if (undeletableNames.contains(name)) return EPERM;
  return WbFileManager::unlinkEntryAt(directoryFd, name, isDirectory);
}

ScopedDefaultManager::ScopedDefaultManager(std::shared_ptr<WbFileManager> manager) {
  WbFileManager::setDefaultManager(std::move(manager));
}

// Passes null and not the manager installed before, so the end of an inner scope does not bring
// back an outer scope's manager.
ScopedDefaultManager::~ScopedDefaultManager() { WbFileManager::setDefaultManager(nullptr); }

std::string destinationInvalidReason(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const WbException& exception) {
    // Does not stop on a mismatch, so the reason is returned for the caller's own check even then.
    // Exceptions of other types pass through.
    EXPECT_EQ(exception.name(), WbDestinationInvalidException);
    return exception.reason().utf8Lossy();
  }
  ADD_FAILURE() << "nothing was raised";
  return {};
}

std::string userName() { return WbUserName().utf8Lossy(); }

}  // namespace datadir_test
