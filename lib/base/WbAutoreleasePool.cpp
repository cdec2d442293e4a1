#include "base/WbAutoreleasePool.h"

namespace {
thread_local WbAutoreleasePool* current = nullptr;
}

WbAutoreleasePool::WbAutoreleasePool() : outer_(current) { current = this; }

WbAutoreleasePool::~WbAutoreleasePool() {
  drain();
  // Pools end in the reverse order of their creation.
  if (current == this) current = outer_;
}

void WbAutoreleasePool::drain() {
  // Releasing an object may pool new ones; keep going until none are left.
  while (!objects_.empty()) {
    std::vector<WbRef> released;
    released.swap(objects_);
    released.clear();
  }
}

bool WbAutoreleasePool::addObject(WbRef object) {
  if (!current) return false;
  current->objects_.push_back(std::move(object));
  return true;
}
