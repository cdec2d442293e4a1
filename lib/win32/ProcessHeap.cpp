#include <malloc.h>

#include <cstdlib>

#include "win32/Win32.h"

namespace {
// glibc has one process heap; the handle only has to be recognisable.
char processHeapTag;
}  // namespace

HANDLE GetProcessHeap() { return &processHeapTag; }

BOOL HeapSetInformation(HANDLE heapHandle, HEAP_INFORMATION_CLASS informationClass,
                        PVOID heapInformation, SIZE_T heapInformationLength) {
  if (heapHandle != &processHeapTag) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  switch (informationClass) {
    case HeapEnableTerminationOnCorruption:
      if (heapInformation != nullptr || heapInformationLength != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      // glibc since 2.27 aborts on every corruption its checks find; the
      // check action also makes the checking allocator (MALLOC_CHECK_) abort
      // instead of only printing. A libc that ignores it still aborts.
      mallopt(M_CHECK_ACTION, 3);
      return TRUE;
    case HeapCompatibilityInformation:
      SetLastError(ERROR_NOT_SUPPORTED);
      return FALSE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

HLOCAL LocalFree(HLOCAL hMem) {
  std::free(hMem);
  return nullptr;
}
