#include <execinfo.h>

#include <cstdlib>

#include "base/platform/WbCallStack.h"

std::shared_ptr<const WbArray> wb::captureCallStack() {
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  auto stack = std::make_shared<WbArray>();
  std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count),
                                                       &std::free);
  // Frame 0 is this function and frame 1 the exception's constructor.
  for (int i = 2; i < count; ++i) {
    stack->addObject(std::make_shared<WbString>(symbols ? symbols.get()[i] : "?"));
  }
  return stack;
}
