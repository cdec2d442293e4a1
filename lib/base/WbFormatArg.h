/*
 * Carries one value of a variadic format call as a tagged union. The implicit constructors let the
 * type at the call site choose the tag, and a formatter reads kind() before the accessor that fits
 * it. Only pointers to objects and texts are held, so what they point to must outlive the
 * argument.
 */
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "base/WbExport.h"
#include "base/WbObject.h"

// One argument of a platform format. Formats are checked against their
// arguments at run time: a directive whose argument is missing or of the
// wrong kind raises instead of reading garbage.
class WB_EXPORT WbFormatArg {
 public:
  enum class Kind { Object, Signed, Unsigned, CString, UTF16String, Double };

  WbFormatArg(const WbObject& object) : kind_(Kind::Object), object_(&object) {}
  WbFormatArg(const WbObject* object) : kind_(Kind::Object), object_(object) {}
  template <typename T>
  requires std::derived_from<T, WbObject> WbFormatArg(const std::shared_ptr<T>& object)
      : kind_(Kind::Object), object_(object.get()) {}
  WbFormatArg(std::nullptr_t) : kind_(Kind::Object), object_(nullptr) {}
  // Widens to 64 bits and keeps the signedness: an int -1 becomes Signed -1, a std::size_t 7
  // becomes Unsigned 7.
  template <std::integral T>
  requires(!std::same_as<T, bool>) WbFormatArg(T value) {
    if constexpr (std::is_signed_v<T>) {
      kind_ = Kind::Signed;
      signed_ = value;
    } else {
      kind_ = Kind::Unsigned;
      unsigned_ = value;
    }
  }
  WbFormatArg(double value) : kind_(Kind::Double), double_(value) {}
  WbFormatArg(const char* text) : kind_(Kind::CString), cString_(text) {}
  WbFormatArg(char* text) : kind_(Kind::CString), cString_(text) {}
  WbFormatArg(const char16_t* text) : kind_(Kind::UTF16String), utf16_(text) {}
  WbFormatArg(char16_t* text) : kind_(Kind::UTF16String), utf16_(text) {}

  Kind kind() const { return kind_; }
  const WbObject* object() const { return object_; }
  // Meant for the two integer kinds only, as any other kind would read a union member that was
  // never set. Unsigned 18446744073709551615 comes back as -1.
  std::int64_t signedValue() const {
    return kind_ == Kind::Signed ? signed_ : static_cast<std::int64_t>(unsigned_);
  }
  std::uint64_t unsignedValue() const {
    return kind_ == Kind::Unsigned ? unsigned_ : static_cast<std::uint64_t>(signed_);
  }
  double doubleValue() const { return double_; }
  const char* cString() const { return cString_; }
  const char16_t* utf16String() const { return utf16_; }

 private:
  Kind kind_;
  union {
    const WbObject* object_;
    std::int64_t signed_;
    std::uint64_t unsigned_;
    double double_;
    const char* cString_;
    const char16_t* utf16_;
  };
};
