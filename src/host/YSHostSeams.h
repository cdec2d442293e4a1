#pragma once

#include <functional>
#include <memory>

#include "base/WbAutoreleasePool.h"
#include "host/YSCommandLine.h"
#include "host/YSWin32.h"

// The system steps of the host frame, replaceable by tests for the failures
// that cannot be brought about for real (a missing command line, a heap
// call that fails, a pool that cannot be made). The defaults are the real
// calls.
struct YSHostSeams {
  std::function<char16_t*()> getCommandLine = YSGetCommandLine;
  std::function<HANDLE()> getProcessHeap = GetProcessHeap;
  std::function<BOOL(HANDLE, HEAP_INFORMATION_CLASS, PVOID, SIZE_T)> heapSetInformation =
      HeapSetInformation;
  const char* corvaneModuleName = "Corvane";
  std::function<std::unique_ptr<WbAutoreleasePool>()> makeAutoreleasePool = [] {
    return std::make_unique<WbAutoreleasePool>();
  };
};

YSHostSeams& YSCurrentHostSeams();

// Puts the real steps back when it ends.
class YSScopedHostSeams {
 public:
  YSScopedHostSeams() = default;
  YSScopedHostSeams(const YSScopedHostSeams&) = delete;
  YSScopedHostSeams& operator=(const YSScopedHostSeams&) = delete;
  ~YSScopedHostSeams() { YSCurrentHostSeams() = YSHostSeams{}; }
  YSHostSeams* operator->() { return &YSCurrentHostSeams(); }
};
