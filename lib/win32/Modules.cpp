#include <dlfcn.h>

#include <string>
#include <string_view>

#include "win32/Win32.h"

namespace {
std::string sharedObjectName(std::string_view moduleName) {
  if (moduleName.find_first_of("/.") != std::string_view::npos) return std::string(moduleName);
  std::string name = "lib";
  name += moduleName;
  name += ".so";
  return name;
}
}  // namespace

HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
  if (lpLibFileName == nullptr || *lpLibFileName == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string name = sharedObjectName(lpLibFileName);
  HMODULE module = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    // dlerror gives only text, not a reason code; a missing module and one
    // that cannot be loaded look alike to the caller.
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return module;
}

// Linux sends a library no per-thread notifications, so there is nothing to
// turn off; the handle is still checked as the system does.
BOOL DisableThreadLibraryCalls(HMODULE hLibModule) {
  if (hLibModule == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
