#pragma once

// The Windows process services the host relies on, built for Linux. Wide
// characters are UTF-16 code units (char16_t; wchar_t is 32 bits here).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#define WIN32_API __attribute__((visibility("default")))

using BOOL = int;
using DWORD = std::uint32_t;
using HANDLE = void*;
using HLOCAL = void*;
using HMODULE = void*;
using PVOID = void*;
using SIZE_T = std::size_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = char16_t*;
using LPCWSTR = const char16_t*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_IO_DEVICE = 1117;

enum HEAP_INFORMATION_CLASS : int {
  HeapCompatibilityInformation = 0,
  HeapEnableTerminationOnCorruption = 1,
};

extern "C" {
// The process's arguments (from /proc/self/cmdline) as one UTF-16 command
// line that CommandLineToArgvW splits back into exactly those arguments.
// Bytes that are not valid UTF-8 become lone surrogates U+DC80..U+DCFF.
// The text lives as long as the process. nullptr, with the last error set,
// when the arguments cannot be read.
WIN32_API LPWSTR GetCommandLineW();

// Splits a command line by the Windows rules. The answer is one allocation
// (the pointer array, ended by a null pointer, followed by the strings) to
// be released with LocalFree; nullptr with the last error set on failure.
WIN32_API LPWSTR* CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs);
// Answers nullptr when the memory was released.
WIN32_API HLOCAL LocalFree(HLOCAL hMem);

WIN32_API HANDLE GetProcessHeap();
// Class HeapEnableTerminationOnCorruption (no data) makes the allocator
// abort when it detects a damaged heap.
WIN32_API BOOL HeapSetInformation(HANDLE heapHandle, HEAP_INFORMATION_CLASS informationClass,
                                  PVOID heapInformation, SIZE_T heapInformationLength);

// A bare module name ("Corvane") means the shared library "libCorvane.so",
// found by the dynamic loader's ordinary search; a name holding a '/' or a
// '.' is passed to the loader as it is. Loaded modules are never unloaded.
WIN32_API HMODULE LoadLibraryA(LPCSTR lpLibFileName);
WIN32_API BOOL DisableThreadLibraryCalls(HMODULE hLibModule);

// Per thread, like the system's.
WIN32_API DWORD GetLastError();
WIN32_API void SetLastError(DWORD errorCode);
}

namespace win32 {
// The quoting behind GetCommandLineW, for any list of UTF-8 byte strings.
WIN32_API std::u16string commandLineFromArguments(std::span<const std::string_view> arguments);
}  // namespace win32
