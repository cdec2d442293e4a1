/* Starts the tool: loads storelift.dll from this program's own folder and
 * runs its exported main. It stays plain C, as on Linux, so that the C++
 * runtime lives in the tool's libraries alone. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

typedef int (*ToolMain)(void);

/* Long paths included: GetModuleFileNameW fills at most this many units. */
#define PATH_UNITS 32768

static int fail(const char* what, const wchar_t* path, DWORD error) {
  /* The path as UTF-8, the tool's own encoding for what it prints; the
   * console's code page would lose every name outside it. */
  char text[4 * PATH_UNITS];
  if (path == NULL || WideCharToMultiByte(CP_UTF8, 0, path, -1, text, sizeof text, NULL, NULL) == 0)
    text[0] = '\0';
  fprintf(stderr, "storelift: %s: %s%sWindows error %lu\n", what, text, text[0] ? ": " : "",
          (unsigned long)error);
  return 127;
}

int main(void) {
  /* Every DLL of this process, the tool's own and what they load, comes
   * from this program's folder or System32: never from the current
   * directory or PATH, so nobody can slip another one in. */
  if (!SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32))
    return fail("cannot restrict where libraries load from", NULL, GetLastError());

  static wchar_t library[PATH_UNITS];
  const DWORD length = GetModuleFileNameW(NULL, library, PATH_UNITS);
  if (length == 0 || length >= PATH_UNITS)
    return fail("cannot find its own location", NULL,
                length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
  wchar_t* folderEnd = wcsrchr(library, L'\\');
  if (folderEnd == NULL) return fail("cannot find its own location", library, ERROR_BAD_PATHNAME);
  static const wchar_t kToolLibrary[] = L"storelift.dll";
  if ((size_t)(folderEnd + 1 - library) + sizeof kToolLibrary / sizeof kToolLibrary[0] > PATH_UNITS)
    return fail("cannot load the tool library", library, ERROR_FILENAME_EXCED_RANGE);
  memcpy(folderEnd + 1, kToolLibrary, sizeof kToolLibrary);

  HMODULE tool = LoadLibraryExW(library, NULL,
                                LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (tool == NULL) return fail("cannot load the tool library", library, GetLastError());
  FARPROC symbol = GetProcAddress(tool, "main");
  if (symbol == NULL) return fail("the tool library has no entry", library, GetLastError());
  ToolMain toolMain;
  /* ISO C has no cast from one function pointer type to another that is
   * called through; copy the address. */
  memcpy(&toolMain, &symbol, sizeof toolMain);
  exit(toolMain());
}
