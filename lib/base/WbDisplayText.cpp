/*
 * Escapes text for display in one pass over its UTF-8 bytes. Plain ASCII is copied, controls with
 * a C letter get that letter, and any other byte must start a well-formed sequence or is written
 * as hex. Both entry points first look for text that needs no change and return it as it is.
 */
#include "base/WbDisplayText.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr char kHex[] = "0123456789abcdef";

// High nibble first, and two digits even for small values: 0x1B gives \x1b and 0x00 gives \x00.
void appendHex(std::string& out, unsigned char byte) {
  out += "\\x";
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0xF]);
}

// The letter of the C escape that names the control, or 0.
char namedEscape(unsigned char byte) {
  switch (byte) {
    case '\a':
      return 'a';
    case '\b':
      return 'b';
    case '\t':
      return 't';
    case '\n':
      return 'n';
    case '\v':
      return 'v';
    case '\f':
      return 'f';
    case '\r':
      return 'r';
    case '\\':
      return '\\';
    default:
      return 0;
  }
}

bool isPlainASCII(unsigned char byte) { return byte >= 0x20 && byte < 0x7F && byte != '\\'; }

bool isHiddenCodePoint(char32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// The length of the well-formed UTF-8 sequence at the start of bytes (its
// shortest form, no surrogate, at most U+10FFFF), or 0.
std::size_t sequenceLength(std::string_view bytes, char32_t& cp) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  char32_t minimum = 0;
  // C0 and C1 are left out because they could start just overlong forms, and leads above F4 would
  // pass U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
    minimum = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (next & 0x3F);
  }
  // E0 80 AF decodes to 0x2F, below the minimum of 0x800, so this overlong slash is refused; ED A0
  // 80 decodes to the surrogate 0xD800.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

namespace wb {

std::string displayEscapedUTF8(std::string_view bytes) {
  if (std::all_of(bytes.begin(), bytes.end(),
                  [](char c) { return isPlainASCII(static_cast<unsigned char>(c)); })) {
    return std::string(bytes);
  }
  std::string out;
  out.reserve(bytes.size() + 16);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (isPlainASCII(byte)) {
      out.push_back(static_cast<char>(byte));
      ++i;
      continue;
    }
    if (const char letter = namedEscape(byte)) {
      out.push_back('\\');
      out.push_back(letter);
      ++i;
      continue;
    }
    char32_t cp = 0;
    const std::size_t length = byte >= 0x80 ? sequenceLength(bytes.substr(i), cp) : 0;
    // Step over one byte, not the length the lead promised: C3 41 becomes \xc3 followed by a
    // readable A.
    if (length == 0) {
      appendHex(out, byte);
      ++i;
      continue;
    }
    for (std::size_t k = 0; k < length; ++k) {
      const auto unit = static_cast<unsigned char>(bytes[i + k]);
      // The test is on the whole code point but the output is per byte, so U+202E comes out as
      // \xe2\x80\xae.
      if (isHiddenCodePoint(cp)) {
        appendHex(out, unit);
      } else {
        out.push_back(static_cast<char>(unit));
      }
    }
    i += length;
  }
  return out;
}

WbString displayEscaped(const WbString& text) {
  const auto units = text.characters();
  if (std::all_of(units.begin(), units.end(), [](char16_t c) {
        // The range test must come before the cast, which would turn U+0141 into 0x41, a plain A.
        return c < 0x80 && isPlainASCII(static_cast<unsigned char>(c));
      })) {
    return text;
  }
  return WbString(displayEscapedUTF8(text.fileSystemRepresentation()));
}

}  // namespace wb
