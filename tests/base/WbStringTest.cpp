/*
 * Pins down the string class at its borders with bytes, paths, numbers and printf-like formats.
 * Strings hold UTF-16 units, and bytes that are not UTF-8 survive as lone surrogates, which is why
 * the conversion tests care about units without a UTF-8 form. Bad format calls raise an exception,
 * while conversions to bytes report how far they got. The larger tests are tables of input and
 * expected output run through one loop.
 */
#include <gtest/gtest.h>

#include <climits>

#include "base/WbException.h"
#include "base/WbString.h"

namespace base_test {
namespace {

TEST(WbString, InvalidUTF8BytesBecomeLoneSurrogatesAndRoundTripAsPaths) {
  const std::string bytes = "caf\xc3\xa9-\xff\xfe-\xed\xa0\x80";  // é, two bad bytes, a surrogate
  const WbString s(bytes);
  // A byte that is not valid UTF-8 becomes 0xDC00 plus its value, so 0xff turns into U+DCFF. The
  // encoded surrogate ED A0 80 is itself ill-formed and gives three units, one per byte.
  EXPECT_EQ(s.characters(), std::u16string_view(u"caf\u00e9-\xdcff\xdcfe-\xdced\xdca0\xdc80"));
  // Lone surrogates have no UTF-8 form, so this gives null, while the file system form turns them
  // back into the original bytes and can still name such a file.
  EXPECT_EQ(s.UTF8String(), nullptr);
  EXPECT_EQ(s.fileSystemRepresentation(), bytes);
  EXPECT_STREQ(WbString("\xf0\x9f\x98\x80 ok").UTF8String(), "\xf0\x9f\x98\x80 ok");
  EXPECT_EQ(WbString("\xf0\x9f\x98\x80").length(), 2u);  // counted in UTF-16 units
}

// A trailing slash is ignored, so "/a/b/" ends in "b" under "/a". The root is its own parent, and
// a bare name has an empty one. A dot that begins or ends a name starts no extension.
TEST(WbString, PathOperations) {
  struct Case {
    const char* path;
    const char* last;
    const char* parent;
    const char* extension;
  } cases[] = {
      {"/a/b/file.txt", "file.txt", "/a/b", "txt"},
      {"/a/b/", "b", "/a", ""},
      {"/top", "top", "/", ""},
      {"/", "/", "/", ""},
      {"name", "name", "", ""},
      {"dir/.hidden", ".hidden", "dir", ""},
      {"x.tar.gz", "x.tar.gz", "", "gz"},
      {"trailing.", "trailing.", "", ""},
  };
  for (const auto& c : cases) {
    const WbString p(c.path);
    EXPECT_EQ(p.lastPathComponent(), WbString(c.last)) << c.path;
    EXPECT_EQ(p.stringByDeletingLastPathComponent(), WbString(c.parent)) << c.path;
    EXPECT_EQ(p.pathExtension(), WbString(c.extension)) << c.path;
  }
  EXPECT_EQ(WbString("/d").stringByAppendingPathComponent("x"), WbString("/d/x"));
  EXPECT_EQ(WbString("/d/").stringByAppendingPathComponent("x"), WbString("/d/x"));
  EXPECT_EQ(WbString("a.log").stringByAppendingPathExtension("U1"), WbString("a.log.U1"));
}

// Leading white space is skipped, then a sign and digits are read up to the first other character.
// The sign must touch its digits, so "- 4" gives 0, and values outside int are clamped to its
// limits instead of wrapping.
TEST(WbString, IntValueReadsTheLeadingInteger) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"88", 88},
               {" 85\n", 85},
               {"", 0},
               {"abc", 0},
               {"-1", -1},
               {"+7x", 7},
               {"\t\n 12 3", 12},
               {"- 4", 0},
               {"99999999999", INT_MAX},
               {"-99999999999", INT_MIN}};
  for (const auto& c : cases) EXPECT_EQ(WbString(c.text).intValue(), c.value) << c.text;
}

TEST(WbString, FormatDirectives) {
  const WbString name("Storelift");
  EXPECT_EQ(WbString::stringWithFormat("%@ %ld %lu %s %% %d", name, -5L, 4294967295UL, "c", 7),
            WbString("Storelift -5 4294967295 c % 7"));
  EXPECT_EQ(WbString::stringWithFormat("%S", u"wide\u00e9"), WbString("wide\xc3\xa9"));
  EXPECT_EQ(WbString::stringWithFormat("%@", nullptr), WbString("(null)"));
  // The width of 11 pads the four letters with seven spaces before the colon.
  EXPECT_EQ(WbString::stringWithFormat("%-11s:", "name"), WbString("name       :"));
}

// Width, precision and flags reach each kind of directive as printf reads
// them; %c and the length modifiers take none of them into account.
TEST(WbString, FormatDirectivesTakeWidthPrecisionAndFlags) {
  // Integers keep 64 bits whatever the directive says: %u of -1 prints 18446744073709551615 and %d
  // of 4294967295u prints 4294967295, where printf with a 32-bit int would typically show
  // 4294967295 and -1.
  const struct {
    WbString formatted;
    const char* expected;
  } cases[] = {
      {WbString::stringWithFormat("[%6@|%-6@]", WbString("ab"), WbString("cd")), "[    ab|cd    ]"},
      {WbString::stringWithFormat("[%.2s|%5.1s|%.0s]", "abc", "xyz", "gone"), "[ab|    x|]"},
      {WbString::stringWithFormat("[%4S|%s|%S]", u"w", static_cast<const char*>(nullptr),
                                  static_cast<const char16_t*>(nullptr)),
       "[   w|(null)|(null)]"},
      {WbString::stringWithFormat("[%05d|%+d|% d|%-4i|%.3d]", 42, 7, 7, -3, 5),
       "[00042|+7| 7|-3  |005]"},
      {WbString::stringWithFormat("[%x|%#X|%o|%llu|%zu|%hd]", 255u, 255u, 8u,
                                  18446744073709551615ULL, std::size_t{3}, -2),
       "[ff|0XFF|10|18446744073709551615|3|-2]"},
      {WbString::stringWithFormat("[%u|%d]", -1, 4294967295u), "[18446744073709551615|4294967295]"},
      {WbString::stringWithFormat("[%c|%5c]", 'A', 0x00e9u), "[A|\xc3\xa9]"},
      {WbString::stringWithFormat("[%.2f|%10.3e|%g|%-6.1f|%.f]", 3.14159, 1234.0, 0.5, 2.26, 2.7),
       "[3.14| 1.234e+03|0.5|2.3   |3]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.formatted.utf8Lossy(), c.expected);
}

TEST(WbString, FormatRaisesOnMissingOrMismatchedArguments) {
  // Each lambda has a type of its own; the unary plus turns them into plain function pointers so
  // that the braced list has a single element type.
  for (auto attempt :
       {+[] { WbString::stringWithFormat("%@ and %@", WbString("one")); },
        +[] { WbString::stringWithFormat("%ld", "text"); },
        +[] { WbString::stringWithFormat("%@", 3); },
        +[] { WbString::stringWithFormat("%s", WbString("obj")); },
        +[] { WbString::stringWithFormat("trailing %"); },
        +[] { WbString::stringWithFormat("%k", 1); },
        +[] { WbString::stringWithFormat("%S", "narrow"); },
        +[] { WbString::stringWithFormat("%c", 1.5); },
        +[] { WbString::stringWithFormat("%f", 2); }, +[] { WbString::stringWithFormat("%5%"); },
        +[] { WbString::stringWithFormat("%ld"); }, +[] { WbString::stringWithFormat("%12345"); },
        +[] { WbString::stringWithFormat("%123456d", 1); }}) {
    try {
      attempt();
      ADD_FAILURE() << "no raise";
    } catch (const WbException& e) {
      EXPECT_EQ(e.name(), WbInvalidArgumentException);
    }
  }
}

TEST(WbString, GetBytesStopsBeforeAnUnconvertibleUnit) {
  const WbString s(std::u16string(u"ab\xdc80z"));
  char buffer[16] = {};
  // Starting at 99 shows that the call really stores the count.
  std::size_t used = 99;
  WbRange rest;
  EXPECT_TRUE(s.getBytes(buffer, s.maximumLengthOfBytesUsingEncoding(WbUTF8StringEncoding), &used,
                         WbUTF8StringEncoding, 0, {0, s.length()}, &rest));
  // The call succeeds although it stops early: two bytes are written, and the rest starts at index
  // 2, the lone surrogate.
  EXPECT_EQ(std::string(buffer, used), "ab");
  EXPECT_EQ(rest.location, 2u);
}

TEST(WbString, LossyGetBytesReplacesWhatHasNoUTF8Form) {
  // The literal is split because a hex escape takes every hex digit that follows, and the letter b
  // would be read as part of it.
  const WbString s(
      std::u16string(u"a\xdc80"
                     u"b\xd83d"));  // a lone low and a lone high surrogate
  char buffer[16] = {};
  std::size_t used = 0;
  EXPECT_TRUE(s.getBytes(buffer, sizeof buffer, &used, WbUTF8StringEncoding,
                         WbStringEncodingConversionAllowLossy, {0, s.length()}, nullptr));
  // Each surrogate becomes U+FFFD, three bytes in UTF-8, so the four units come to eight bytes.
  EXPECT_EQ(std::string(buffer, used),
            "a\xef\xbf\xbd"
            "b\xef\xbf\xbd");
}

TEST(WbString, NoCopyStringsReferToTheCallersCharacters) {
  char16_t chars[] = u"abc";
  auto s = WbString::initWithCharactersNoCopy(chars, 3, false);
  ASSERT_TRUE(s);
  // Equal addresses prove that nothing was copied, so the array has to stay alive as long as the
  // string uses it.
  EXPECT_EQ(s->characters().data(), chars);
  // A null buffer is refused even with a length of zero.
  EXPECT_FALSE(WbString::initWithCharactersNoCopy(nullptr, 0, false));
}

}  // namespace
}  // namespace base_test
