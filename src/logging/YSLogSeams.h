#pragma once

#include <cstddef>
#include <functional>

// The C-heap allocation of the log bridge's text buffers; tests replace it
// to see what the bridge does when the heap is exhausted. The default is
// std::malloc; buffers are always released with std::free.
struct YSLogSeams {
  std::function<void*(std::size_t)> allocate;
};

YSLogSeams& YSCurrentLogSeams();

// Puts the real allocator back when it ends.
class YSScopedLogSeams {
 public:
  YSScopedLogSeams() = default;
  YSScopedLogSeams(const YSScopedLogSeams&) = delete;
  YSScopedLogSeams& operator=(const YSScopedLogSeams&) = delete;
  ~YSScopedLogSeams() { YSCurrentLogSeams() = YSLogSeams{}; }
  YSLogSeams* operator->() { return &YSCurrentLogSeams(); }
};
