#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <optional>
#include <string>

#include "base/WbException.h"
#include "datadir/VersionFile.h"
#include "support/TempDir.h"

namespace datadir_test {
namespace {

using testing_support::TempDir;

struct VersionCase {
  const char* label;
  std::optional<std::string> contents;  // nothing: no file
  bool fileExists;
  int value;
};

void PrintTo(const VersionCase& c, std::ostream* out) { *out << c.label; }

class StoredVersionTable : public ::testing::TestWithParam<VersionCase> {};

TEST_P(StoredVersionTable, ReadsTheLeadingInteger) {
  const VersionCase& c = GetParam();
  TempDir dir;
  const std::string path = dir / "data.version";
  if (c.contents) testing_support::writeFile(path, *c.contents);
  const StoredVersion stored = readStoredVersion(Store(WbString(dir.path())));
  EXPECT_EQ(stored.fileExists, c.fileExists);
  EXPECT_EQ(stored.value, c.value);
}

const VersionCase kCases[] = {
    {"Current", "88", true, 88},
    {"BlankAndLineEnd", " 85\n", true, 85},
    {"Empty", "", true, 0},
    {"Letters", "abc", true, 0},
    {"MinusOneIsNotMissing", "-1", true, -1},
    {"Zero", "0", true, 0},
    {"Missing", std::nullopt, false, -1},
    {"TrailingText", "87abc", true, 87},
    {"Signed", "+86", true, 86},
    {"NotUtf8", "\xff\xfe", true, 0},
    {"Overflow", "99999999999999", true, 2147483647},
};

INSTANTIATE_TEST_SUITE_P(Contents, StoredVersionTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(StoredVersion, ADirectoryInItsPlaceReadsAsZero) {
  TempDir dir;
  testing_support::makeDirectories(dir / "data.version");
  const StoredVersion stored = readStoredVersion(Store(WbString(dir.path())));
  EXPECT_TRUE(stored.fileExists);
  EXPECT_EQ(stored.value, 0);
}

// A file far beyond anything a person writes is not read whole for its
// leading number; what a person would write still parses exactly.
TEST(StoredVersion, OnlyTheStartOfAHugeFileIsRead) {
  TempDir dir;
  const std::string path = dir / "data.version";
  testing_support::writeFile(path, "86");
  ASSERT_EQ(::truncate(path.c_str(), 1L << 30), 0);  // sparse: NUL bytes after the number
  EXPECT_EQ(readStoredVersion(Store(WbString(dir.path()))).value, 86);

  // A character cut in two at the end of what is read does not make the
  // text undecodable.
  std::string text = " 87";
  text.append(64 * 1024 - text.size() - 1, ' ');
  text += "\xE2\x82\xAC and more";
  testing_support::writeFile(path, text);
  EXPECT_EQ(readStoredVersion(Store(WbString(dir.path()))).value, 87);
}

ino_t inodeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Only a regular file that holds exactly the text is left in place; any
// other content, a missing file, or a link is written over with a file of
// its own.
TEST(StoredVersion, IsRewrittenUnlessTheFileHoldsExactlyItsText) {
  const struct {
    const char* label;
    std::optional<std::string> contents;
    bool throughLink;
    bool keptInPlace;
  } cases[] = {
      {"exact", "88", false, true},
      {"line end", "88\n", false, false},
      {"blank", " 88", false, false},
      {"other", "86", false, false},
      {"missing", std::nullopt, false, false},
      {"link", "88", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const Store store{WbString(dir.path())};
    const std::string path = dir / "data.version";
    const std::string target = dir / "elsewhere";
    if (c.contents) testing_support::writeFile(c.throughLink ? target : path, *c.contents);
    if (c.throughLink) {
      ASSERT_EQ(::symlink("elsewhere", path.c_str()), 0);
    }
    const ino_t before = inodeOf(path);

    const StoredVersion stored = readStoredVersion(store);
    EXPECT_EQ(stored.ownText.has_value(), c.contents && !c.throughLink);
    ASSERT_TRUE(writeStoredVersion(store, 88, stored));

    EXPECT_EQ(testing_support::readFile(path), "88");
    EXPECT_EQ(inodeOf(path) == before, c.keptInPlace);
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    if (c.throughLink) {
      EXPECT_EQ(testing_support::readFile(target), "88");
    }
  }
}

// A file that is there but cannot be read says nothing about the version:
// taking it for 0 would wipe the store, so the read raises instead.
TEST(StoredVersion, AFileThatCannotBeReadRaises) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a file unreadable to its owner needs a second uid";
  TempDir dir;
  const std::string path = dir / "data.version";
  testing_support::writeFile(path, "88");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  EXPECT_EXIT(
      {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) {
          _exit(2);
        }
        try {
          (void)readStoredVersion(Store(WbString(dir.path())));
        } catch (const WbException& exception) {
          _exit(exception.reason().hasPrefix("can't read " + path + ": Permission denied") ? 0 : 3);
        }
        _exit(1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace datadir_test
