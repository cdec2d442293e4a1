#include <windows.h>

#include <cstdio>
#include <string>

#include "base/WbString.h"
#include "base/platform/WbCallStack.h"

namespace {
// "module+0xoffset", as the module's file name and the frame's distance
// from where it is loaded: enough to find the function in the map or with
// the debugging information, which a release does not carry.
WbString describeFrame(void* address) {
  HMODULE module = nullptr;
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                          static_cast<LPCWSTR>(address), &module)
                           ? GetModuleFileNameW(module, path, MAX_PATH)
                           : 0;
  char offset[32];
  if (length == 0 || length == MAX_PATH) {
    std::snprintf(offset, sizeof offset, "%p", address);
    return WbString(offset);
  }
  // Unit by unit: wchar_t is this platform's UTF-16 unit.
  std::u16string name(path, path + length);
  name.erase(0, name.find_last_of(u"\\/") + 1);
  std::snprintf(offset, sizeof offset, "+0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<const char*>(address) -
                                                reinterpret_cast<const char*>(module)));
  name.append(offset, offset + std::char_traits<char>::length(offset));
  return WbString::fromUTF16(name);
}
}  // namespace

std::shared_ptr<const WbArray> wb::captureCallStack() {
  void* frames[64];
  // Skipped: this function and the exception's constructor.
  const USHORT count = RtlCaptureStackBackTrace(2, 64, frames, nullptr);
  auto stack = std::make_shared<WbArray>();
  for (USHORT i = 0; i < count; ++i)
    stack->addObject(std::make_shared<WbString>(describeFrame(frames[i])));
  return stack;
}
