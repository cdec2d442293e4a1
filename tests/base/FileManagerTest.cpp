/*
 * Checks the file manager against a real temporary directory, comparing its answers with what
 * lstat, readFile and std::filesystem report. The recurring rules are that links are not followed
 * when a file is created, moved or described, that a move does not replace its destination, and
 * that a failure is told through errno and WbError. Tests that look at modes hold the umask in a
 * scoped object; the mask belongs to the whole process, so other threads creating files would be
 * affected. The final test works on an open directory handle, where one entry name takes the place
 * of a path.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/WbCollections.h"
#include "base/WbError.h"
#include "base/WbFileManager.h"
#include "base/WbProcessInfo.h"
#include "support/TempDir.h"

namespace base_test {
namespace {

using testing_support::makeDirectories;
using testing_support::pathExists;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

// Uses lstat so that a link would report its own mode, and masks with 07777 to drop the file type
// bits: a directory gives 0700, not 040700.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Sets the file-creation mask for one test.
class ScopedUmask {
 public:
  // The umask can be read only by setting it, so the call that installs the new mask also returns
  // the one to restore.
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  // A copy would restore the mask a second time, perhaps after another scope had set its own.
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

std::shared_ptr<WbDictionary> permissions(std::int64_t mode) {
  auto attributes = std::make_shared<WbDictionary>();
  attributes->setObjectForKey(WbNumber::numberWithInteger(mode), WbFilePosixPermissions);
  return attributes;
}

WbFileManager& files() { return WbFileManager::defaultManager(); }

TEST(FileManager, FileExistsFollowsLinks) {
  TempDir temp;
  writeFile(temp / "file", "x");
  makeDirectories(temp / "dir");
  std::filesystem::create_symlink(temp / "file", temp / "link");
  std::filesystem::create_symlink(temp / "missing", temp / "dangling");
  EXPECT_TRUE(files().fileExistsAtPath(WbString(temp / "file")));
  EXPECT_TRUE(files().fileExistsAtPath(WbString(temp / "dir")));
  EXPECT_TRUE(files().fileExistsAtPath(WbString(temp / "link")));
  // The link exists but its target does not, so following it answers NO.
  EXPECT_FALSE(files().fileExistsAtPath(WbString(temp / "dangling")));
  EXPECT_FALSE(files().fileExistsAtPath(WbString(temp / "missing")));
}

TEST(FileManager, CreatesDirectoriesWithParentsInTheGivenModeNarrowedByTheUmask) {
  TempDir temp;
  ScopedUmask mask(022);
  const std::string deep = temp / "a/b/c";
  ASSERT_TRUE(
      files().createDirectoryAtPath(WbString(deep), true, permissions(0700).get(), nullptr));
  // The mask 022 takes nothing from 0700, and the parents made on the way get the requested mode
  // too, not a default.
  for (const std::string& path : {temp / "a", temp / "a/b", deep}) EXPECT_EQ(modeOf(path), 0700u);

  {
    // Scopes nest: this one saves 022 and puts it back at the closing brace, so "plain" below is
    // made under 022 again. Here 0777 & ~077 gives 0700.
    ScopedUmask narrower(077);
    ASSERT_TRUE(files().createDirectoryAtPath(WbString(temp / "wide"), true,
                                              permissions(0777).get(), nullptr));
    EXPECT_EQ(modeOf(temp / "wide"), 0700u);
  }
  ASSERT_TRUE(files().createDirectoryAtPath(WbString(temp / "plain"), false, nullptr, nullptr));
  // Without attributes the mode is 0777 & ~022, which is 0755.
  EXPECT_EQ(modeOf(temp / "plain"), 0755u);
}

TEST(FileManager, AnExistingDirectoryIsSuccessWithIntermediatesAndKeepsItsMode) {
  TempDir temp;
  makeDirectories(temp / "existing");
  ::chmod((temp / "existing").c_str(), 0755);
  std::filesystem::create_directory_symlink(temp / "existing", temp / "link");
  EXPECT_TRUE(files().createDirectoryAtPath(WbString(temp / "existing"), true,
                                            permissions(0700).get(), nullptr));
  // The call asked for 0700 but the directory had 0755: one that is already there keeps its mode.
  EXPECT_EQ(modeOf(temp / "existing"), 0755u);
  EXPECT_TRUE(files().createDirectoryAtPath(WbString(temp / "link"), true, nullptr, nullptr));

  std::shared_ptr<WbError> error;
  // Without intermediates the same existing directory is a failure, as with mkdir. errno is
  // checked first, before another call can change it.
  EXPECT_FALSE(files().createDirectoryAtPath(WbString(temp / "existing"), false, nullptr, &error));
  EXPECT_EQ(errno, EEXIST);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), EEXIST);
}

struct DirectoryFailure {
  const char* what;
  const char* path;  // below the temporary directory
  bool intermediates;
  int expectedErrno;
};

void PrintTo(const DirectoryFailure& c, std::ostream* out) { *out << c.what; }

class FileManagerDirectoryFailure : public ::testing::TestWithParam<DirectoryFailure> {};

// Callers report strerror(errno) right after a NO, so errno must say why.
TEST_P(FileManagerDirectoryFailure, AnswersNoWithErrnoSet) {
  TempDir temp;
  writeFile(temp / "file", "x");
  const std::string path = temp / GetParam().path;
  // Clears what earlier calls left behind, which could otherwise match the expected value by
  // chance.
  errno = 0;
  EXPECT_FALSE(files().createDirectoryAtPath(WbString(path), GetParam().intermediates,
                                             permissions(0700).get(), nullptr));
  EXPECT_EQ(errno, GetParam().expectedErrno) << std::strerror(errno);
  // In two of the cases the path runs into this file, which must be neither replaced nor
  // truncated.
  EXPECT_EQ(readFile(temp / "file"), "x");
}

// A file at the path gives EEXIST even with intermediates, since only an existing directory counts
// as success; a file in a parent's place gives ENOTDIR.
INSTANTIATE_TEST_SUITE_P(Cases, FileManagerDirectoryFailure,
                         ::testing::Values(DirectoryFailure{"FileInTheWay", "file", true, EEXIST},
                                           DirectoryFailure{"FileAsParent", "file/sub/dir", true,
                                                            ENOTDIR},
                                           DirectoryFailure{"MissingParentWithoutIntermediates",
                                                            "none/dir", false, ENOENT}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(FileManager, CreateFileWritesOrReplacesARegularFileButNeverFollowsALink) {
  TempDir temp;
  ScopedUmask mask(077);
  const WbData contents(std::string("new contents"));
  EXPECT_TRUE(files().createFileAtPath(WbString(temp / "made"), &contents, nullptr));
  EXPECT_EQ(readFile(temp / "made"), "new contents");
  // Under mask 077 no group or other bits may survive, so a file made without attributes ends as
  // 0600.
  EXPECT_EQ(modeOf(temp / "made"), 0600u);

  // Null contents mean an empty file, not a failure.
  EXPECT_TRUE(files().createFileAtPath(WbString(temp / "empty"), nullptr, nullptr));
  EXPECT_EQ(readFile(temp / "empty"), "");

  // The old text is longer than the new, so overwriting without truncation would leave its tail
  // behind.
  writeFile(temp / "existing", "a much longer old content");
  EXPECT_TRUE(files().createFileAtPath(WbString(temp / "existing"), &contents, nullptr));
  EXPECT_EQ(readFile(temp / "existing"), "new contents");

  writeFile(temp / "target", "target");
  std::filesystem::create_symlink(temp / "target", temp / "link");
  std::filesystem::create_symlink(temp / "absent", temp / "dangling");
  EXPECT_FALSE(files().createFileAtPath(WbString(temp / "link"), &contents, nullptr));
  // Opening a dangling link for creation would make its missing target, so the check below looks
  // for that file.
  EXPECT_FALSE(files().createFileAtPath(WbString(temp / "dangling"), &contents, nullptr));
  EXPECT_EQ(readFile(temp / "target"), "target");
  EXPECT_FALSE(pathExists(temp / "absent"));

  // Opening a fifo for writing can block until a reader appears, so the NO has to come without
  // such a wait.
  ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(files().createFileAtPath(WbString(temp / "fifo"), &contents, nullptr));
  makeDirectories(temp / "dir");
  EXPECT_FALSE(files().createFileAtPath(WbString(temp / "dir"), &contents, nullptr));
}

TEST(FileManager, CreateFileTakesTheModeAttribute) {
  TempDir temp;
  ScopedUmask mask(022);
  EXPECT_TRUE(
      files().createFileAtPath(WbString(temp / "private"), nullptr, permissions(0600).get()));
  EXPECT_EQ(modeOf(temp / "private"), 0600u);
}

TEST(FileManager, MoveNeverReplacesADestination) {
  TempDir temp;
  writeFile(temp / "source", "source");
  writeFile(temp / "file", "file");
  makeDirectories(temp / "emptydir");
  std::filesystem::create_symlink(temp / "nowhere", temp / "dangling");
  // A plain rename would replace the file and the dangling link without an error, and would fail
  // on the directory with EISDIR, not EEXIST.
  for (const char* taken : {"file", "emptydir", "dangling"}) {
    std::shared_ptr<WbError> error;
    EXPECT_FALSE(files().moveItemAtPath(WbString(temp / "source"), WbString(temp / taken), &error))
        << taken;
    EXPECT_EQ(errno, EEXIST);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), EEXIST);
  }
  EXPECT_EQ(readFile(temp / "source"), "source");
  EXPECT_EQ(readFile(temp / "file"), "file");
  EXPECT_TRUE(std::filesystem::is_empty(temp / "emptydir"));

  EXPECT_TRUE(files().moveItemAtPath(WbString(temp / "source"), WbString(temp / "moved"), nullptr));
  EXPECT_EQ(readFile(temp / "moved"), "source");
  EXPECT_FALSE(pathExists(temp / "source"));

  makeDirectories(temp / "tree/inner");
  EXPECT_TRUE(
      files().moveItemAtPath(WbString(temp / "tree"), WbString(temp / "tree.moved"), nullptr));
  EXPECT_TRUE(pathExists(temp / "tree.moved/inner"));

  // A missing source is told apart from a taken destination by its own error number, ENOENT.
  std::shared_ptr<WbError> error;
  EXPECT_FALSE(files().moveItemAtPath(WbString(temp / "absent"), WbString(temp / "x"), &error));
  EXPECT_EQ(errno, ENOENT);
}

TEST(FileManager, MoveFailsAcrossFileSystems) {
  TempDir temp;
  struct stat here {
  }, there{};
  if (::stat(temp.path().c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 ||
      here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second file system to move to";
  }
  writeFile(temp / "source", "source");
  const std::string destination = "/dev/shm/storelift-move-" + std::to_string(::getpid());
  EXPECT_FALSE(files().moveItemAtPath(WbString(temp / "source"), WbString(destination), nullptr));
  // A move does not turn into copy and delete between file systems: the source stays and nothing
  // appears at the destination.
  EXPECT_EQ(errno, EXDEV);
  EXPECT_EQ(readFile(temp / "source"), "source");
  EXPECT_FALSE(pathExists(destination));
}

TEST(FileManager, ListsEntryNamesWithoutDotsAndRoundTripsRawBytes) {
  TempDir temp;
  // These last two bytes are not valid UTF-8, yet the name must come back byte for byte, or the
  // file could not be opened from the listing.
  const std::string raw = "raw\xff\xfe";
  for (const std::string& name : {std::string("a"), std::string(".hidden"), raw}) {
    writeFile(temp / name, "x");
  }
  makeDirectories(temp / "dir");
  const auto names = files().contentsOfDirectoryAtPath(WbString(temp.path()), nullptr);
  ASSERT_TRUE(names);
  std::vector<std::string> listed;
  for (const auto& name : *names) listed.push_back(name.fileSystemRepresentation());
  // A directory yields its entries in no fixed order, so both lists are sorted before they are
  // compared.
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> expected = {".hidden", "a", "dir", raw};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);

  // An empty directory gives an empty list, while a failure gives null. The regular file "a" below
  // is a failure too, as it has no entries to list.
  EXPECT_TRUE(files().contentsOfDirectoryAtPath(WbString(temp / "dir"), nullptr)->empty());
  std::shared_ptr<WbError> error;
  EXPECT_FALSE(files().contentsOfDirectoryAtPath(WbString(temp / "missing"), &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), ENOENT);
  EXPECT_FALSE(files().contentsOfDirectoryAtPath(WbString(temp / "a"), nullptr));
}

TEST(FileManager, AttributesAreTheItemsOwnNotALinkTargets) {
  TempDir temp;
  writeFile(temp / "file", "12345");
  ::chmod((temp / "file").c_str(), 0640);
  makeDirectories(temp / "dir");
  std::filesystem::create_directory_symlink(temp / "dir", temp / "dirlink");
  ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);

  const struct {
    const char* name;
    const WbString& type;
  } cases[] = {{"file", WbFileTypeRegular},
               {"dir", WbFileTypeDirectory},
               {"dirlink", WbFileTypeSymbolicLink},
               {"fifo", WbFileTypeUnknown}};
  for (const auto& item : cases) {
    const auto attributes = files().attributesOfItemAtPath(WbString(temp / item.name), nullptr);
    ASSERT_TRUE(attributes) << item.name;
    EXPECT_TRUE(attributes->fileType.isEqualToString(item.type)) << item.name;
    EXPECT_TRUE(
        attributes->fileOwnerAccountName().isEqualToString(WbAccountNameForUID(::geteuid())));
    EXPECT_EQ(attributes->ownerID, WbAccountID(::geteuid()));
  }
  const auto file = files().attributesOfItemAtPath(WbString(temp / "file"), nullptr);
  EXPECT_EQ(file->posixPermissions, 0640u);
  EXPECT_EQ(file->size, 5);

  // The name is the owner's, not the caller's: a uid without an account
  // reads as its decimal form. Only root can give a file away.
  constexpr uid_t kUidWithoutAccount = 4000123;
  // The account lookup comes first, so ownership changes only when the uid really has no account.
  // For an ordinary user lchown fails and the block is skipped; a gid of -1 leaves the group
  // unchanged.
  if (::getpwuid(kUidWithoutAccount) == nullptr &&
      ::lchown((temp / "file").c_str(), kUidWithoutAccount, static_cast<gid_t>(-1)) == 0) {
    const auto givenAway = files().attributesOfItemAtPath(WbString(temp / "file"), nullptr);
    ASSERT_TRUE(givenAway);
    EXPECT_EQ(givenAway->ownerID, WbAccountID(kUidWithoutAccount));
    EXPECT_EQ(givenAway->fileOwnerAccountName().utf8Lossy(), "4000123");
  }

  std::shared_ptr<WbError> error;
  EXPECT_FALSE(files().attributesOfItemAtPath(WbString(temp / "missing"), &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), ENOENT);
}

// The operations on an open directory take one entry name: a path would be
// walked from the directory again, out of it with "..".
TEST(FileManager, AnEntryOfAnOpenDirectoryIsOneNameAndNeverALinksTarget) {
  TempDir root;
  makeDirectories(root / "store/sub");
  makeDirectories(root / "outside");
  writeFile(root / "outside/kept", "not the store's");
  ASSERT_EQ(::symlink((root / "outside").c_str(), (root / "store/link").c_str()), 0);
  auto store = WbDirectoryHandle::openTreeAtPath(WbString(root / "store"));
  ASSERT_TRUE(store);
  WbFileManager& files = WbFileManager::defaultManager();
  // EINVAL says that the name itself is refused, whatever it leads to: "link/kept" and
  // "../outside/kept" both reach an existing file, and removing it would reach outside the store.
  for (const char* name : {"..", ".", "", "sub/..", "link/kept", "../outside/kept"}) {
    std::shared_ptr<WbError> error;
    EXPECT_FALSE(files.removeItemAt(*store, WbString(name), &error)) << name;
    ASSERT_TRUE(error) << name;
    EXPECT_EQ(error->code(), EINVAL) << name;
    EXPECT_FALSE(files.createDirectoryAt(*store, WbString(name), nullptr, nullptr)) << name;
  }
  std::shared_ptr<WbError> error;
  // "link" is one plain name, so it passes the name rule and is refused for what it is: ENOTDIR,
  // although its target is a directory.
  EXPECT_FALSE(files.openDirectoryAt(*store, WbString("link"), &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), ENOTDIR);
  // The error's path joins the directory's path and the entry name, although the call was given
  // only the name.
  EXPECT_EQ(error->filePath().utf8Lossy(), root / "store/link");
  EXPECT_EQ(readFile(root / "outside/kept"), "not the store's");
  EXPECT_TRUE(pathExists(root / "store/sub"));
}

}  // namespace
}  // namespace base_test
