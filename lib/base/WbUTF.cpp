#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "base/WbString.h"

namespace {

// Length of the valid UTF-8 sequence at bytes[i], or 0 when it is invalid;
// the code point goes to *out.
std::size_t validSequence(std::string_view bytes, std::size_t i, char32_t* out) {
  const auto b0 = static_cast<unsigned char>(bytes[i]);
  if (b0 < 0x80) {
    *out = b0;
    return 1;
  }
  std::size_t need;
  char32_t cp;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + need >= bytes.size()) return 0;
  for (std::size_t k = 1; k <= need; ++k) {
    const auto b = static_cast<unsigned char>(bytes[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *out = cp;
  return need + 1;
}

void appendUTF16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Invalid bytes either become lone low surrogates (U+DC80..U+DCFF), so the
// original bytes can be restored, or make the whole decoding fail.
std::optional<std::u16string> decodeUTF8(std::string_view bytes, bool escapeInvalid) {
  // ASCII, nearly all of what is decoded, is widened byte by byte; the rest
  // goes through the full check.
  const auto firstNonAscii = std::find_if(bytes.begin(), bytes.end(), [](char b) {
    return (static_cast<unsigned char>(b) & 0x80) != 0;
  });
  std::u16string out(static_cast<std::size_t>(firstNonAscii - bytes.begin()), u'\0');
  std::transform(bytes.begin(), firstNonAscii, out.begin(),
                 [](char b) { return static_cast<char16_t>(b); });
  if (firstNonAscii == bytes.end()) return out;
  out.reserve(bytes.size());
  std::size_t i = out.size();
  while (i < bytes.size()) {
    char32_t cp = 0;
    const std::size_t n = validSequence(bytes, i, &cp);
    if (n != 0) {
      appendUTF16(out, cp);
      i += n;
    } else if (escapeInvalid) {
      out.push_back(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[i])));
      ++i;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace

namespace wb {

std::size_t utf8CutAtOrBefore(std::string_view bytes, std::size_t limit) {
  if (bytes.size() <= limit) return bytes.size();
  std::size_t cut = limit;
  // Back up over continuation bytes: the cut then falls before a lead byte.
  while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

std::u16string decodeUTF8Escaped(std::string_view bytes) {
  return *decodeUTF8(bytes, /*escapeInvalid=*/true);
}

std::optional<std::u16string> decodeUTF8Strict(std::string_view bytes) {
  return decodeUTF8(bytes, /*escapeInvalid=*/false);
}

}  // namespace wb
