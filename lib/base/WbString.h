#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/WbExport.h"
#include "base/WbFormatArg.h"
#include "base/WbObject.h"

enum WbStringEncoding : unsigned {
  WbUTF8StringEncoding = 4,
};

// getBytes option: a unit with no form in the encoding becomes U+FFFD instead
// of ending the conversion.
inline constexpr unsigned WbStringEncodingConversionAllowLossy = 1;

struct WbRange {
  std::size_t location = 0;
  std::size_t length = 0;
};

// Immutable text counted in UTF-16 units.
//
// Text from the file system or the command line is decoded from UTF-8; each
// byte that is not part of valid UTF-8 becomes a lone surrogate
// U+DC80..U+DCFF. Such a string has no UTF-8 form (UTF8String() answers
// nullptr), but fileSystemRepresentation() turns the surrogates back into the
// original bytes, so every path round-trips.
class WB_EXPORT WbString : public WbObject {
 public:
  // Constant-initialised, so a global string runs no code when its library
  // is loaded.
  constexpr WbString() noexcept : data_(u""), length_(0) {}
  // Refers to characters of static storage (a literal) without copying them
  // and allocates nothing, so a constant made with it is constant-initialised
  // too: a library never has to build it, and never runs out of memory doing
  // so, when it is loaded.
  struct Literal {
    std::u16string_view characters;
  };
  constexpr explicit WbString(Literal literal) noexcept
      : data_(literal.characters.data()), length_(literal.characters.size()) {}
  WbString(const char* utf8);
  WbString(std::string_view utf8);
  WbString(const std::string& utf8) : WbString(std::string_view(utf8)) {}
  explicit WbString(std::u16string text);
  ~WbString() override;
  WbString(const WbString&);
  WbString& operator=(const WbString&);
  WbString(WbString&&) noexcept;
  WbString& operator=(WbString&&) noexcept;

  static WbString fromUTF16(std::u16string_view text);
  // Refers to the caller's characters without copying them; they must
  // outlive every copy of the string. Answers nothing for a null pointer.
  static std::optional<WbString> initWithCharactersNoCopy(const char16_t* characters,
                                                          std::size_t length, bool freeWhenDone);

  std::size_t length() const { return length_; }
  bool empty() const { return length_ == 0; }
  std::u16string_view characters() const { return {data_, length_}; }

  // UTF-8 form owned by the string (valid while any copy lives), or nullptr
  // when the text holds a lone surrogate.
  const char* UTF8String() const;
  // Bytes for system calls: UTF-8, with escaped bytes restored.
  std::string fileSystemRepresentation() const;
  // Lossy UTF-8 for diagnostics: unconvertible units become U+FFFD.
  std::string utf8Lossy() const;

  std::size_t maximumLengthOfBytesUsingEncoding(WbStringEncoding encoding) const;
  // Converts the range into buffer; stops before the first unit that has no
  // form in the encoding, unless the options allow a lossy conversion.
  // Answers whether anything was converted.
  bool getBytes(char* buffer, std::size_t maxLength, std::size_t* usedLength,
                WbStringEncoding encoding, unsigned options, WbRange range,
                WbRange* remainingRange) const;

  WbString stringByAppendingPathComponent(const WbString& component) const;
  WbString stringByAppendingPathExtension(const WbString& extension) const;
  WbString stringByDeletingLastPathComponent() const;
  WbString lastPathComponent() const;
  // Whether the text names exactly one entry inside a directory: not empty,
  // not "." or "..", no '/' and no NUL. Names read from files must pass this
  // before they are joined to a path.
  bool isSinglePathComponent() const;
  WbString pathExtension() const;
  bool hasPrefix(const WbString& prefix) const;
  bool isEqualToString(const WbString& other) const;
  int intValue() const;

  template <typename... Args>
  static WbString stringWithFormat(const WbString& format, const Args&... args) {
    const std::array<WbFormatArg, sizeof...(Args)> list{WbFormatArg(args)...};
    return stringWithFormatArguments(format, list);
  }
  // Raises WbInvalidArgumentException when a directive has no argument or an
  // argument of the wrong kind.
  static WbString stringWithFormatArguments(const WbString& format,
                                            std::span<const WbFormatArg> arguments);
  // For lines that a person reads: the format's own text is kept as it is,
  // and the text of every argument is escaped as wb::displayEscaped does. A
  // collection's description keeps its layout, and its strings are escaped
  // inside it.
  template <typename... Args>
  static WbString displayStringWithFormat(const WbString& format, const Args&... args) {
    const std::array<WbFormatArg, sizeof...(Args)> list{WbFormatArg(args)...};
    return displayStringWithFormatArguments(format, list);
  }
  static WbString displayStringWithFormatArguments(const WbString& format,
                                                   std::span<const WbFormatArg> arguments);

  WbString description() const override;
  WbString className() const override;

  bool operator==(const WbString& other) const { return characters() == other.characters(); }
  bool operator<(const WbString& other) const { return characters() < other.characters(); }

 private:
  struct Storage;
  std::shared_ptr<Storage> storage_;
  const char16_t* data_ = nullptr;
  std::size_t length_ = 0;
};

template <>
struct std::hash<WbString> {
  std::size_t operator()(const WbString& s) const noexcept {
    return std::hash<std::u16string_view>()(s.characters());
  }
};

namespace wb {
// UTF-8 bytes to UTF-16 with invalid bytes escaped as U+DC80..U+DCFF.
WB_EXPORT std::u16string decodeUTF8Escaped(std::string_view bytes);
// Strict decoding: nothing for invalid UTF-8.
WB_EXPORT std::optional<std::u16string> decodeUTF8Strict(std::string_view bytes);
// The longest length up to limit at which bytes can be cut without splitting
// a UTF-8 sequence (bytes.size() when it is no longer than limit).
WB_EXPORT std::size_t utf8CutAtOrBefore(std::string_view bytes, std::size_t limit);
}  // namespace wb
