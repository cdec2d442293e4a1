#pragma once

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kvr {

// Finds which of a load's clients a sync state row belongs to, by the
// stored bytes of the identifiers, compared without decoding. States are
// written client by client, so in rowid order they nearly always belong to
// the client of the state before or to the next one; only a state out of
// that order pays for the map, made on first need.
class StoredIdMatcher {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // The identifiers in rowid order; they must outlive the matcher.
  explicit StoredIdMatcher(const std::vector<std::string_view>& ids) : ids_(ids) {}

  // The place of the first client with the identifier, or kNone.
  std::size_t find(std::string_view storedId) {
    for (std::size_t candidate = cursor_; candidate < ids_.size() && candidate <= cursor_ + 1;
         ++candidate) {
      if (ids_[candidate] == storedId) {
        cursor_ = candidate;
        return candidate;
      }
    }
    if (byId_.empty()) {
      byId_.reserve(ids_.size());
      for (std::size_t place = 0; place < ids_.size(); ++place) byId_.emplace(ids_[place], place);
    }
    const auto found = byId_.find(storedId);
    return found == byId_.end() ? kNone : found->second;
  }

 private:
  const std::vector<std::string_view>& ids_;
  std::size_t cursor_ = 0;
  std::unordered_map<std::string_view, std::size_t> byId_;
};

}  // namespace kvr
