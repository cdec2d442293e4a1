/*
 * Checks that reading a file yields its text when it is valid UTF-8, and an empty pointer for bad
 * bytes, a directory or a missing path.
 */
#include <gtest/gtest.h>

#include "base/WbString.h"
#include "support/TempDir.h"

namespace base_test {
namespace {

TEST(WbString, ReadsFilesStrictlyAsUTF8) {
  testing_support::TempDir dir;
  testing_support::writeFile(dir / "good", "88");
  // The byte 0xff occurs nowhere in UTF-8, so the whole read fails despite the good digit before
  // it.
  testing_support::writeFile(dir / "bad", "8\xff");
  EXPECT_EQ(
      *WbString::stringWithContentsOfFile(WbString(dir / "good"), WbUTF8StringEncoding, nullptr),
      WbString("88"));
  EXPECT_FALSE(
      WbString::stringWithContentsOfFile(WbString(dir / "bad"), WbUTF8StringEncoding, nullptr));
  EXPECT_FALSE(
      WbString::stringWithContentsOfFile(WbString(dir.path()), WbUTF8StringEncoding, nullptr));
  EXPECT_FALSE(
      WbString::stringWithContentsOfFile(WbString(dir / "missing"), WbUTF8StringEncoding, nullptr));
}

}  // namespace
}  // namespace base_test
