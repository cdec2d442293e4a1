/* Starts the tool: loads libstorelift.so from the directory this program
 * was installed with, and runs its exported main. It stays plain C so that
 * it brings no C++ runtime of its own into the process. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#ifndef STORELIFT_BIN_TO_LIB
#error "STORELIFT_BIN_TO_LIB must name the library directory relative to the program's"
#endif

typedef int (*ToolMain)(void);

static int fail(const char* what, const char* detail) {
  fprintf(stderr, "storelift: %s: %s\n", what, detail);
  return 127;
}

int main(void) {
  char executable[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable);
  if (length < 0) return fail("cannot find its own location", strerror(errno));
  if ((size_t)length >= sizeof executable)
    return fail("cannot find its own location", "path too long");
  executable[length] = '\0';
  /* The library is found next to the program, never through the current
   * directory or the search path, so nobody can slip in another one. */
  char* lastSlash = strrchr(executable, '/');
  if (lastSlash == NULL) return fail("cannot find its own location", executable);
  *lastSlash = '\0';

  char library[PATH_MAX];
  const int needed =
      snprintf(library, sizeof library, "%s/%s/libstorelift.so", executable, STORELIFT_BIN_TO_LIB);
  if (needed < 0 || (size_t)needed >= sizeof library)
    return fail("cannot load the tool library", "path too long");

  /* The tool library needs the framework library by name, which the loader
   * would look for through every hardware-capability subdirectory of the
   * tool library's RUNPATH before the directory itself. Opened first by its
   * full path, it is already there when the name is asked for. Whether it
   * could be opened is for the tool library's load to tell: without it,
   * that load fails and says why, as it always has. */
  char framework[PATH_MAX];
  const int frameworkNeeded = snprintf(framework, sizeof framework, "%s/%s/libCorvane.so",
                                       executable, STORELIFT_BIN_TO_LIB);
  if (frameworkNeeded > 0 && (size_t)frameworkNeeded < sizeof framework &&
      dlopen(framework, RTLD_LAZY | RTLD_LOCAL) == NULL) {
    (void)dlerror();
  }

  /* Lazy binding where a library allows it; the tool's own are linked to be
   * bound at once (cmake/Hardening.cmake). */
  void* handle = dlopen(library, RTLD_LAZY | RTLD_LOCAL);
  if (handle == NULL) return fail("cannot load the tool library", dlerror());
  void* symbol = dlsym(handle, "main");
  if (symbol == NULL) return fail("the tool library has no entry", library);
  ToolMain toolMain;
  /* ISO C has no cast from an object pointer to a function pointer. */
  memcpy(&toolMain, &symbol, sizeof toolMain);
  exit(toolMain());
}
