/*
 * Turns any byte string into UTF-16 without failing or losing a byte. The loop asks for the
 * sequence at the front, appends its code point, and drops what was consumed; a byte that starts
 * no valid sequence becomes one low surrogate instead. Since encoded surrogates are refused as
 * input, an unpaired low surrogate in the result can only stand for such a byte.
 */
#include "win32/Win32.h"

namespace {
constexpr char16_t kEscapeBase = 0xDC00;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at the start of bytes, 0 when
// there is none; stores its code point.
std::size_t decodeSequence(std::string_view bytes, char32_t& codePoint) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  std::size_t length = 0;
  char32_t minimum = 0;
  // C0 and C1 could only start overlong forms, so they are no leads.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
    minimum = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (!isContinuation(byte)) return 0;
    codePoint = (codePoint << 6) | (byte & 0x3F);
  }
  // Overlong forms, encoded surrogates and values past U+10FFFF are not UTF-8.
  if (codePoint < minimum || codePoint > 0x10FFFF) return 0;
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
  return length;
}
}  // namespace

namespace win32 {
std::u16string decodeUTF8WithEscapes(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    char32_t codePoint = 0;
    const std::size_t length = decodeSequence(bytes, codePoint);
    if (length == 0) {
      // Only one byte is given up, so the next is tried as a fresh start: E2 82 41 becomes U+DCE2,
      // U+DC82, 'A'.
      text.push_back(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[0])));
      bytes.remove_prefix(1);
      continue;
    }
    if (codePoint >= 0x10000) {
      // U+1F600 leaves 0xF600, which gives D83D DE00.
      codePoint -= 0x10000;
      text.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
      text.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
    } else {
      text.push_back(static_cast<char16_t>(codePoint));
    }
    bytes.remove_prefix(length);
  }
  return text;
}
}  // namespace win32
