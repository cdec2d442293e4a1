#pragma once

#include <atomic>
#include <cstddef>

#include "base/WbFileManager.h"

// What a wipe has cleared so far: the entries it removed or moved aside (the
// data directory's own, and the items the thinning took out of the client
// directories) and the files deleted with them at any depth. The removal's
// threads add files while a progress report reads both, so both are atomic;
// the report needs no exact snapshot of the two together.
class WipeTally final : public WbFileManagerHandler {
 public:
  void fileManagerDidRemoveFiles(std::size_t count) noexcept override {
    files_.fetch_add(count, std::memory_order_relaxed);
  }
  void noteEntryCleared() noexcept { entries_.fetch_add(1, std::memory_order_relaxed); }

  [[nodiscard]] std::size_t entries() const noexcept {
    return entries_.load(std::memory_order_relaxed);
  }
  [[nodiscard]] std::size_t files() const noexcept {
    return files_.load(std::memory_order_relaxed);
  }

 private:
  std::atomic<std::size_t> entries_{0};
  std::atomic<std::size_t> files_{0};
};
