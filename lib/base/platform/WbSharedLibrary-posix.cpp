/*
 * A thin layer over dlopen, dlsym and dlerror that passes the dlopen handle around as an opaque
 * SharedLibrary pointer.
 */
#include <dlfcn.h>

#include "base/platform/WbSharedLibrary.h"

namespace wb {

SharedLibrary* openSharedLibrary(const char* fileName) {
  return static_cast<SharedLibrary*>(::dlopen(fileName, RTLD_NOW | RTLD_LOCAL));
}

void* sharedLibrarySymbol(SharedLibrary* library, const char* name) {
  return ::dlsym(library, name);
}

const char* sharedLibraryError() { return ::dlerror(); }

}  // namespace wb
