#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "base/WbObject.h"
#include "base/WbString.h"

// Null placeholder inside collections (JSON null in archives).
class WB_EXPORT WbNull : public WbObject {
 public:
  ~WbNull() override;
  WbString description() const override;
  WbString className() const override;
};

// A number object: a signed or unsigned integer, a double or a boolean.
class WB_EXPORT WbNumber : public WbObject {
 public:
  using Value = std::variant<std::int64_t, std::uint64_t, double, bool>;
  explicit WbNumber(Value value) : value_(value) {}
  ~WbNumber() override;
  static std::shared_ptr<WbNumber> numberWithInteger(std::int64_t value);

  const Value& value() const { return value_; }
  bool isBoolean() const { return std::holds_alternative<bool>(value_); }
  // The exact integer value when the number is integral (booleans are not).
  std::optional<std::int64_t> exactSignedValue() const;
  bool boolValue() const;
  WbString description() const override;
  WbString className() const override;

 private:
  Value value_;
};

class WB_EXPORT WbArray : public WbObject {
 public:
  WbArray() = default;
  explicit WbArray(std::vector<WbRef> objects) : objects_(std::move(objects)) {}
  ~WbArray() override;
  std::size_t count() const { return objects_.size(); }
  const std::vector<WbRef>& objects() const { return objects_; }
  void addObject(WbRef object) { objects_.push_back(std::move(object)); }
  WbString description() const override;
  WbString className() const override;

 private:
  std::vector<WbRef> objects_;
};

// String-keyed dictionary that enumerates in insertion order (an archive's
// dictionaries enumerate in file order).
class WB_EXPORT WbDictionary : public WbObject {
 public:
  using Entry = std::pair<WbString, WbRef>;
  WbDictionary() = default;
  ~WbDictionary() override;
  std::size_t count() const { return entries_.size(); }
  // Replaces the value of an existing key in place.
  void setObjectForKey(WbRef object, const WbString& key);
  // Appends without the search of setObjectForKey, for builders that know
  // the key is new (an archive reader filling a dictionary of 100,000 keys).
  void addObjectForNewKey(WbRef object, WbString key) {
    entries_.emplace_back(std::move(key), std::move(object));
  }
  WbRef objectForKey(const WbString& key) const;
  const std::vector<Entry>& entries() const { return entries_; }
  WbString description() const override;
  WbString className() const override;

 private:
  std::vector<Entry> entries_;
};

// Bytes.
class WB_EXPORT WbData : public WbObject {
 public:
  WbData() = default;
  explicit WbData(std::string bytes) : bytes_(std::move(bytes)) {}
  ~WbData() override;
  // Nothing when the file cannot be read (missing, a directory, no access).
  static std::shared_ptr<WbData> initWithContentsOfFile(const WbString& path);
  const std::string& bytes() const { return bytes_; }
  std::size_t length() const { return bytes_.size(); }
  WbString description() const override;
  WbString className() const override;

 private:
  std::string bytes_;
};
