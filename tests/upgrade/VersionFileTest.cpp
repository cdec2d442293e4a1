/*
 * Checks that readStoredVersion turns a version file into a number and a flag telling whether the
 * file exists, whatever its contents. Each case runs in its own temporary directory.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/WbFileManager.h"
#include "support/TempDir.h"
#include "upgrade/VersionFile.h"

namespace {

using testing_support::TempDir;

struct VersionCase {
  const char* label;
  std::optional<std::string> contents;  // nothing: no file
  bool fileExists;
  int value;
};

class StoredVersionTable : public ::testing::TestWithParam<VersionCase> {};

TEST_P(StoredVersionTable, ReadsTheLeadingInteger) {
  const VersionCase& c = GetParam();
  TempDir dir;
  const std::string path = dir / "data.version";
  // No contents means no file at all, unlike an empty string, which writes an empty file.
  if (c.contents) testing_support::writeFile(path, *c.contents);
  const StoredVersion stored = readStoredVersion(WbFileManager::defaultManager(), WbString(path));
  EXPECT_EQ(stored.fileExists, c.fileExists);
  EXPECT_EQ(stored.value, c.value);
}

// The leading number counts and the rest is dropped: "87abc" gives 87, "abc" gives 0. Only
// fileExists separates a stored -1 from a missing file, and too large a number ends at the
// greatest 32-bit int.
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

// The path exists, so the flag is true, and the value is the same as for text without a number.
TEST(StoredVersion, ADirectoryInItsPlaceReadsAsZero) {
  TempDir dir;
  testing_support::makeDirectories(dir / "data.version");
  const StoredVersion stored =
      readStoredVersion(WbFileManager::defaultManager(), WbString(dir / "data.version"));
  EXPECT_TRUE(stored.fileExists);
  EXPECT_EQ(stored.value, 0);
}

}  // namespace
