#include "base/WbCollections.h"

#include <cmath>
#include <cstdio>

#include "base/WbDisplayText.h"

namespace {

// Indents every line after the first, for nested descriptions.
std::u16string indented(const WbString& text) {
  std::u16string out;
  for (char16_t c : text.characters()) {
    out.push_back(c);
    // Each enclosing container applies this again, so an element two arrays deep ends up eight
    // spaces in.
    if (c == u'\n') out.append(u"    ");
  }
  return out;
}

bool needsQuotes(const WbString& s) {
  // Without quotes an empty string would be invisible in the output.
  if (s.empty()) return true;
  for (char16_t c : s.characters()) {
    const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                       (c >= u'0' && c <= u'9') || c == u'_' || c == u'.' || c == u'/' || c == u'-';
    if (!plain) return true;
  }
  return false;
}

// A member's description inside its collection's. Strings and other leaves
// are escaped as a displayed line's arguments are, so that the layout of a
// description is always its collections' own.
std::u16string quotedDescription(const WbRef& object) {
  if (!object) return u"(null)";
  const WbString text = object->description();
  const auto* s = dynamic_cast<const WbString*>(object.get());
  if (s && needsQuotes(*s)) {
    // The escape turns each backslash into two already; quotes are added.
    const WbString shown = wb::displayEscaped(text);
    std::u16string out(u"\"");
    for (char16_t c : shown.characters()) {
      if (c == u'"') out.push_back(u'\\');
      out.push_back(c);
    }
    out.push_back(u'"');
    return out;
  }
  if (dynamic_cast<const WbArray*>(object.get()) ||
      dynamic_cast<const WbDictionary*>(object.get())) {
    return indented(text);
  }
  return std::u16string(wb::displayEscaped(text).characters());
}

}  // namespace

// Defining the destructor here rather than in the header keeps the class's vtable and type
// information in this library.
WbNull::~WbNull() = default;
WbString WbNull::description() const { return WbString("<null>"); }
WbString WbNull::className() const { return WbString("WbNull"); }

WbNumber::~WbNumber() = default;

std::shared_ptr<WbNumber> WbNumber::numberWithInteger(std::int64_t value) {
  return std::make_shared<WbNumber>(Value(value));
}

// A boolean matches none of the branches and so gives nothing, unlike in integerValue, where true
// is 1.
std::optional<std::int64_t> WbNumber::exactSignedValue() const {
  if (const auto* v = std::get_if<std::int64_t>(&value_)) return *v;
  if (const auto* v = std::get_if<std::uint64_t>(&value_)) {
    if (*v <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(*v);
    return std::nullopt;
  }
  if (const auto* v = std::get_if<double>(&value_)) {
    // The lower bound, -2^63, is a valid result and a double holds it exactly. The upper bound is
    // 2^63, one past INT64_MAX, so it is excluded. 3.0 gives 3; 3.5 gives nothing.
    if (std::isfinite(*v) && std::trunc(*v) == *v && *v >= -9.2233720368547758e18 &&
        *v < 9.2233720368547758e18) {
      return static_cast<std::int64_t>(*v);
    }
  }
  return std::nullopt;
}

bool WbNumber::boolValue() const {
  // Compares with the zero of the held type, so 0.5 is true and -0.0 is false. NaN is true because
  // it is unequal to everything.
  return std::visit([](auto v) { return v != decltype(v){}; }, value_);
}

WbString WbNumber::description() const {
  char buffer[64];
  std::visit(
      [&buffer](auto v) {
        using T = decltype(v);
        if constexpr (std::is_same_v<T, bool>) {
          std::snprintf(buffer, sizeof buffer, "%d", v ? 1 : 0);
        } else if constexpr (std::is_same_v<T, double>) {
          // Seventeen significant digits identify a double uniquely, at the price of output such
          // as 0.10000000000000001 for 0.1.
          std::snprintf(buffer, sizeof buffer, "%.17g", v);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(v));
        } else {
          std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(v));
        }
      },
      value_);
  return WbString(buffer);
}
WbString WbNumber::className() const { return WbString("WbNumber"); }

WbArray::~WbArray() = default;

WbString WbArray::description() const {
  // Gives the same text the loop below would produce for no elements.
  if (objects_.empty()) return WbString("(\n)");
  std::u16string out(u"(\n");
  for (std::size_t i = 0; i < objects_.size(); ++i) {
    out.append(u"    ");
    out.append(quotedDescription(objects_[i]));
    // The comma only separates elements, whereas a dictionary ends each entry, including the last,
    // with a semicolon.
    if (i + 1 < objects_.size()) out.push_back(u',');
    out.push_back(u'\n');
  }
  out.push_back(u')');
  return WbString(std::move(out));
}
WbString WbArray::className() const { return WbString("WbArray"); }

WbDictionary::~WbDictionary() = default;

void WbDictionary::setObjectForKey(WbRef object, const WbString& key) {
  // The search makes filling a dictionary with n new keys quadratic in n. A replaced key keeps its
  // original place in the enumeration.
  for (auto& entry : entries_) {
    if (entry.first == key) {
      entry.second = std::move(object);
      return;
    }
  }
  entries_.emplace_back(key, std::move(object));
}

// The first match wins if addObjectForNewKey was given a key twice. A null result means either a
// missing key or a stored null reference.
WbRef WbDictionary::objectForKey(const WbString& key) const {
  for (const auto& entry : entries_) {
    if (entry.first == key) return entry.second;
  }
  return nullptr;
}

WbString WbDictionary::description() const {
  if (entries_.empty()) return WbString("{\n}");
  std::u16string out(u"{\n");
  for (const auto& [key, value] : entries_) {
    out.append(u"    ");
    // The key is wrapped in an object so that it gets the same quoting and escaping as a string
    // value.
    out.append(quotedDescription(std::make_shared<WbString>(key)));
    out.append(u" = ");
    out.append(quotedDescription(value));
    out.append(u";\n");
  }
  out.push_back(u'}');
  return WbString(std::move(out));
}
WbString WbDictionary::className() const { return WbString("WbDictionary"); }

WbData::~WbData() = default;

// Shows only the length, so describing a container that holds large data stays short.
WbString WbData::description() const {
  return WbString::stringWithFormat("<%lu bytes>", static_cast<unsigned long>(bytes_.size()));
}
WbString WbData::className() const { return WbString("WbData"); }
