#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

namespace kvr {

// Bytes kept for the objects of one load, in large chunks: a hundred
// thousand identifiers cost a few allocations instead of one each.
class TextArena {
 public:
  // A copy of the bytes that lives as long as the arena. Never a null
  // pointer, even when empty: SQLite binds text from a null pointer as NULL.
  std::string_view keep(std::string_view bytes) {
    if (bytes.empty()) return std::string_view("");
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

// Objects that never move once made, in chunks of many: std::deque keeps
// only two clients to a chunk.
template <typename Object>
class ChunkedObjects {
 public:
  ChunkedObjects() = default;
  ChunkedObjects(const ChunkedObjects&) = delete;
  ChunkedObjects& operator=(const ChunkedObjects&) = delete;
  ~ChunkedObjects() {
    forEach([](Object& object) { std::destroy_at(&object); });
  }

  template <typename... Args>
  Object& emplace_back(Args&&... args) {
    if (chunks_.empty() || used_ == kPerChunk) {
      chunks_.push_back(std::make_unique_for_overwrite<Slot[]>(kPerChunk));
      used_ = 0;
    }
    Object* object = std::construct_at(reinterpret_cast<Object*>(chunks_.back()[used_].bytes),
                                       std::forward<Args>(args)...);
    ++used_;
    ++size_;
    return *object;
  }

  std::size_t size() const { return size_; }

  template <typename Visit>
  void forEach(Visit visit) {
    for (std::size_t chunk = 0; chunk < chunks_.size(); ++chunk) {
      const std::size_t count = chunk + 1 == chunks_.size() ? used_ : kPerChunk;
      for (std::size_t i = 0; i < count; ++i) {
        visit(*std::launder(reinterpret_cast<Object*>(chunks_[chunk][i].bytes)));
      }
    }
  }

 private:
  static constexpr std::size_t kPerChunk = 256;
  struct Slot {
    alignas(Object) std::byte bytes[sizeof(Object)];
  };
  std::vector<std::unique_ptr<Slot[]>> chunks_;
  std::size_t used_ = 0;
  std::size_t size_ = 0;
};

// The objects of one load of the admin database, made in one block and
// handed out as shared pointers that share the block's ownership: a load of
// a hundred thousand clients and their states then costs a few hundred
// allocations instead of one per object, and freeing them as few. The block
// lives while any of its objects is held.
template <typename Object>
struct LoadedObjects {
  // What reads the objects' deferred parts, kept while any object lives:
  // the objects point to it without a count of their own. Declared first,
  // with the text, so the objects that refer to them go before them.
  std::vector<std::shared_ptr<void>> loaders;
  TextArena text;
  ChunkedObjects<Object> objects;

  template <typename... Args>
  static std::shared_ptr<Object> add(const std::shared_ptr<LoadedObjects>& block, Args&&... args) {
    Object& object = block->objects.emplace_back(std::forward<Args>(args)...);
    return std::shared_ptr<Object>(block, &object);
  }
};

}  // namespace kvr
