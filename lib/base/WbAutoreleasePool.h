#pragma once

#include <memory>
#include <vector>

#include "base/WbObject.h"

// Per-run object pool: objects handed to it live until it is drained.
// Pools nest; objects go to the innermost one on the calling thread.
class WB_EXPORT WbAutoreleasePool : public WbObject {
 public:
  WbAutoreleasePool();
  ~WbAutoreleasePool() override;
  WbAutoreleasePool(const WbAutoreleasePool&) = delete;
  WbAutoreleasePool& operator=(const WbAutoreleasePool&) = delete;

  // Releases every pooled object; the pool stays current and usable.
  void drain();
  std::size_t count() const { return objects_.size(); }

  // Answers false (and keeps nothing) when no pool is current.
  static bool addObject(WbRef object);

 private:
  std::vector<WbRef> objects_;
  WbAutoreleasePool* outer_;
};
