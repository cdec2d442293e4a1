/*
 * Holds immutable UTF-16 text, converts it to UTF-8 and takes paths apart. A string is a pointer
 * and a length; the characters lie in a Storage shared by its copies, in static memory for a
 * literal, or in the caller's memory. UTF-8 comes in through wb::decodeUTF8Escaped. Whole strings
 * go out through encode, where the LoneSurrogates mode decides what becomes of units with no UTF-8
 * form, while getBytes converts a range into a caller's buffer. Path methods read views of the
 * characters and answer new strings.
 */
#include "base/WbString.h"

#include <algorithm>
#include <climits>
#include <map>
#include <mutex>

struct WbString::Storage {
  std::u16string owned;
  // UTF-8 form, made on first request and shared by every copy.
  bool utf8Tried = false;
  // Still empty once utf8Tried is set means the text has no UTF-8 form, so a failed conversion is
  // not repeated.
  std::optional<std::string> utf8;
};

namespace {

// Moved-from strings point here, because their old characters now belong to the string that took
// the storage.
const char16_t kEmpty[1] = {0};

// The caller picks valid code points; a surrogate passed in is written as three bytes like its
// neighbours. U+20AC takes the three-byte branch and gives E2 82 AC.
void appendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool isSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The code point of the surrogate pair that starts at s[i], if one does.
std::optional<char32_t> surrogatePairAt(std::u16string_view s, std::size_t i) {
  if (i + 1 >= s.size() || s[i] < 0xD800 || s[i] > 0xDBFF || s[i + 1] < 0xDC00 ||
      s[i + 1] > 0xDFFF) {
    return std::nullopt;
  }
  // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  return 0x10000 + ((char32_t(s[i]) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00);
}

// UTF8String uses Fail, fileSystemRepresentation RestoreBytes and utf8Lossy Replace. Only Fail can
// make encode answer nothing, which is why the other two dereference its result unchecked.
enum class LoneSurrogates { Fail, RestoreBytes, Replace };

// UTF-16 to UTF-8; what happens to a lone surrogate depends on the caller.
std::optional<std::string> encode(std::u16string_view s, LoneSurrogates mode) {
  // Identifiers, names and paths are nearly always ASCII: those are narrowed
  // unit by unit, without the per-character appends below, which cost the
  // client passes a tenth of their time.
  const auto firstNonAscii = std::find_if(s.begin(), s.end(), [](char16_t c) { return c >= 0x80; });
  std::string out(static_cast<std::size_t>(firstNonAscii - s.begin()), '\0');
  std::transform(s.begin(), firstNonAscii, out.begin(),
                 [](char16_t c) { return static_cast<char>(c); });
  if (firstNonAscii == s.end()) return out;
  out.reserve(s.size() + s.size() / 2);
  // The ASCII prefix took one byte per unit, so the byte count so far is also the index of the
  // first unit left.
  for (std::size_t i = out.size(); i < s.size(); ++i) {
    const char16_t c = s[i];
    if (const auto pair = surrogatePairAt(s, i)) {
      appendUTF8(out, *pair);
      ++i;
    } else if (isSurrogate(c)) {
      switch (mode) {
        case LoneSurrogates::Fail:
          return std::nullopt;
        case LoneSurrogates::RestoreBytes:
          if (c >= 0xDC80 && c <= 0xDCFF) {
            // Undoes the escaping of an invalid byte: U+DCE9 becomes the single byte E9 again.
            out.push_back(static_cast<char>(c - 0xDC00));
          } else {
            appendUTF8(out, c);
          }
          break;
        case LoneSurrogates::Replace:
          appendUTF8(out, 0xFFFD);
          break;
      }
    } else {
      appendUTF8(out, c);
    }
  }
  return out;
}

// Index just past the last path component, ignoring trailing slashes.
std::size_t endWithoutTrailingSlashes(std::u16string_view s) {
  // Stopping at one keeps the root: "a//" ends at 1, and "///" also ends at 1, leaving "/".
  std::size_t end = s.size();
  while (end > 1 && s[end - 1] == u'/') --end;
  return end;
}

}  // namespace

WbString::WbString(const char* utf8) : WbString(std::string_view(utf8 ? utf8 : "")) {}

WbString::WbString(std::string_view utf8) : WbString(wb::decodeUTF8Escaped(utf8)) {}

// The pointer leads into the shared Storage, not into this object, so copies and moves can carry
// it along unchanged. The owned text must therefore not be altered after this.
WbString::WbString(std::u16string text) : storage_(std::make_shared<Storage>()) {
  storage_->owned = std::move(text);
  data_ = storage_->owned.c_str();
  length_ = storage_->owned.size();
}

WbString::~WbString() = default;
WbString::WbString(const WbString&) = default;
WbString& WbString::operator=(const WbString&) = default;
WbString::WbString(WbString&& other) noexcept
    : storage_(std::move(other.storage_)), data_(other.data_), length_(other.length_) {
  other.data_ = kEmpty;
  other.length_ = 0;
}
WbString& WbString::operator=(WbString&& other) noexcept {
  if (this != &other) {
    storage_ = std::move(other.storage_);
    data_ = other.data_;
    length_ = other.length_;
    other.data_ = kEmpty;
    other.length_ = 0;
  }
  return *this;
}

WbString WbString::fromUTF16(std::u16string_view text) { return WbString(std::u16string(text)); }

std::optional<WbString> WbString::initWithCharactersNoCopy(const char16_t* characters,
                                                           std::size_t length, bool freeWhenDone) {
  // The platform never takes ownership of characters it did not allocate.
  if (characters == nullptr || freeWhenDone) return std::nullopt;
  WbString s;
  // The owned text stays empty; this Storage only caches the UTF-8 form. Without it UTF8String
  // would take the string for a literal and cache by address, though the caller's memory may later
  // hold other text.
  s.storage_ = std::make_shared<Storage>();
  s.data_ = characters;
  s.length_ = length;
  return s;
}

namespace {

// The UTF-8 forms of the literals, made the first time each is asked for:
// a literal has no storage of its own to keep one in, and lives as long as
// the process.
const char* literalUTF8(std::u16string_view characters) {
  static std::mutex lock;
  static std::map<const char16_t*, std::optional<std::string>> forms;
  const std::lock_guard guard(lock);
  // Map entries do not move when others are added, so the pointer answered stays valid after the
  // lock is released.
  auto [entry, made] = forms.try_emplace(characters.data());
  if (made) entry->second = encode(characters, LoneSurrogates::Fail);
  return entry->second ? entry->second->c_str() : nullptr;
}

}  // namespace

const char* WbString::UTF8String() const {
  if (!storage_) return length_ == 0 ? "" : literalUTF8(characters());
  if (!storage_->utf8Tried) {
    storage_->utf8Tried = true;
    storage_->utf8 = encode(characters(), LoneSurrogates::Fail);
  }
  return storage_->utf8 ? storage_->utf8->c_str() : nullptr;
}

std::string WbString::fileSystemRepresentation() const {
  return *encode(characters(), LoneSurrogates::RestoreBytes);
}

std::string WbString::utf8Lossy() const { return *encode(characters(), LoneSurrogates::Replace); }

std::size_t WbString::maximumLengthOfBytesUsingEncoding(WbStringEncoding) const {
  // An upper bound: a single unit needs at most three bytes, and a surrogate pair needs four for
  // its two units.
  return length_ * 3;
}

bool WbString::getBytes(char* buffer, std::size_t maxLength, std::size_t* usedLength,
                        WbStringEncoding, unsigned options, WbRange range,
                        WbRange* remainingRange) const {
  const bool lossy = (options & WbStringEncodingConversionAllowLossy) != 0;
  std::size_t used = 0;
  std::size_t i = range.location;
  const std::size_t end = std::min(range.location + range.length, length_);
  // A pair split by the end of the range is two lone surrogates.
  const auto s = characters().substr(0, end);
  while (i < end) {
    std::string unit;
    std::size_t units = 1;
    if (const auto pair = surrogatePairAt(s, i)) {
      appendUTF8(unit, *pair);
      units = 2;
    } else if (isSurrogate(s[i])) {
      if (!lossy) break;
      appendUTF8(unit, 0xFFFD);
    } else {
      appendUTF8(unit, s[i]);
    }
    // A character is written whole or not at all. With room for 4 bytes, "a€€" yields 1 + 3 bytes
    // and stops, leaving the range {2, 1} for the next call.
    if (used + unit.size() > maxLength) break;
    // A null buffer still counts the bytes, so a caller can measure first.
    if (buffer) std::copy_n(unit.data(), unit.size(), buffer + used);
    used += unit.size();
    i += units;
  }
  if (usedLength) *usedLength = used;
  if (remainingRange) *remainingRange = WbRange{i, end - i};
  return i > range.location || range.length == 0;
}

WbString WbString::stringByAppendingPathComponent(const WbString& component) const {
  if (component.empty()) return *this;
  if (empty()) return component;
  std::u16string out(characters());
  if (out.back() != u'/') out.push_back(u'/');
  out.append(component.characters());
  return WbString(std::move(out));
}

WbString WbString::stringByAppendingPathExtension(const WbString& extension) const {
  // Trailing slashes go first, so "dir/" with "txt" gives "dir.txt" rather than "dir/.txt".
  std::u16string out(characters().substr(0, endWithoutTrailingSlashes(characters())));
  out.push_back(u'.');
  out.append(extension.characters());
  return WbString(std::move(out));
}

bool WbString::isSinglePathComponent() const {
  const std::u16string_view text = characters();
  if (text.empty() || text == u"." || text == u"..") return false;
  return text.find(u'/') == std::u16string_view::npos &&
         text.find(u'\0') == std::u16string_view::npos;
}

WbString WbString::lastPathComponent() const {
  const auto s = characters();
  const std::size_t end = endWithoutTrailingSlashes(s);
  const std::size_t slash = s.substr(0, end).rfind(u'/');
  if (slash == std::u16string_view::npos) return fromUTF16(s.substr(0, end));
  // Only the root gets here with an end of 1; its slash is the whole text, and the general case
  // would answer an empty name. For "/usr/lib/" the end is 8 and the slash 4, which gives "lib".
  if (end == 1) return WbString("/");
  return fromUTF16(s.substr(slash + 1, end - slash - 1));
}

WbString WbString::stringByDeletingLastPathComponent() const {
  const auto s = characters();
  const std::size_t end = endWithoutTrailingSlashes(s);
  const std::size_t slash = s.substr(0, end).rfind(u'/');
  // A bare name has no parent part and gives an empty string, while "/usr" gives "/" and
  // "/usr/lib/" gives "/usr".
  if (slash == std::u16string_view::npos) return WbString();
  if (slash == 0) return WbString("/");
  return fromUTF16(s.substr(0, slash));
}

WbString WbString::pathExtension() const {
  const WbString last = lastPathComponent();
  const auto s = last.characters();
  const std::size_t dot = s.rfind(u'.');
  // A leading dot names a hidden file, not an extension.
  if (dot == std::u16string_view::npos || dot == 0) return WbString();
  // Only the last dot counts: "a.tar.gz" gives "gz", and "a." gives an empty string just as a name
  // without a dot does.
  return fromUTF16(s.substr(dot + 1));
}

bool WbString::hasPrefix(const WbString& prefix) const {
  return characters().starts_with(prefix.characters());
}

bool WbString::isEqualToString(const WbString& other) const { return *this == other; }

// Reads leading white space, one optional sign and then digits, stopping at the first other
// character: " -12x" gives -12, and text without digits gives 0. Values out of range are held at
// INT_MIN or INT_MAX.
int WbString::intValue() const {
  const auto s = characters();
  std::size_t i = 0;
  while (i < s.size() && (s[i] == u' ' || s[i] == u'\t' || s[i] == u'\n' || s[i] == u'\r' ||
                          s[i] == u'\v' || s[i] == u'\f')) {
    ++i;
  }
  bool negative = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
    negative = s[i] == u'-';
    ++i;
  }
  long long value = 0;
  bool overflow = false;
  for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
    if (!overflow) {
      value = value * 10 + (s[i] - u'0');
      // The limit is one above INT_MAX so that the digits of INT_MIN still pass. Adding stops once
      // it is exceeded, so a long run of digits cannot overflow the long long.
      if (value > static_cast<long long>(INT_MAX) + 1) overflow = true;
    }
  }
  if (negative) {
    return overflow || -value < INT_MIN ? INT_MIN : static_cast<int>(-value);
  }
  return overflow || value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

WbString WbString::description() const { return *this; }
WbString WbString::className() const { return WbString("WbString"); }
