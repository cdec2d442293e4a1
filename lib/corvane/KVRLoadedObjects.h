#pragma once

#include <cstddef>
#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

namespace kvr {

// Bytes kept for the objects of one load, in large chunks: a hundred
// thousand identifiers cost a few allocations instead of one each.
class TextArena {
 public:
  // A copy of the bytes that lives as long as the arena.
  std::string_view keep(std::string_view bytes) {
    if (bytes.empty()) return {};
    if (bytes.size() > kChunkSize - used_ || chunks_.empty()) {
      chunks_.push_back(std::make_unique_for_overwrite<char[]>(std::max(kChunkSize, bytes.size())));
      used_ = 0;
    }
    char* place = chunks_.back().get() + used_;
    std::memcpy(place, bytes.data(), bytes.size());
    used_ += bytes.size();
    return {place, bytes.size()};
  }

 private:
  static constexpr std::size_t kChunkSize = std::size_t{64} * 1024;
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t used_ = 0;
};

// The objects of one load of the admin database, made in one block and
// handed out as shared pointers that share the block's ownership: a load of
// a hundred thousand clients and their states then costs a handful of
// allocations instead of one per object, and freeing them as few. The block
// lives while any of its objects is held.
template <typename Object>
struct LoadedObjects {
  std::deque<Object> objects;
  TextArena text;

  template <typename... Args>
  static std::shared_ptr<Object> add(const std::shared_ptr<LoadedObjects>& block, Args&&... args) {
    Object& object = block->objects.emplace_back(std::forward<Args>(args)...);
    return std::shared_ptr<Object>(block, &object);
  }
};

}  // namespace kvr
