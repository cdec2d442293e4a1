// %XDG_CONFIG_HOME%\<application>\preferences.json when that variable holds
// an absolute path (as on Linux), else the same below %APPDATA%, where
// Windows keeps a user's application settings. Paths are wide from the
// environment to the open, so no name passes through the ANSI code page.
#include <windows.h>

#include <cwchar>
#include <memory>
#include <string>

#include "base/platform/WbPreferencesFile.h"

namespace {
struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

bool isAbsolute(const std::wstring& path) {
  const bool driveRoot =
      path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
  return driveRoot || path.starts_with(L"\\\\");
}

std::wstring environment(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value != nullptr ? std::wstring(value) : std::wstring();
}

// Never a folder relative to the current drive: without a configuration
// home there are no preferences.
std::wstring configHome() {
  if (std::wstring xdg = environment(L"XDG_CONFIG_HOME"); isAbsolute(xdg)) return xdg;
  if (std::wstring appData = environment(L"APPDATA"); isAbsolute(appData)) return appData;
  return {};
}

std::string utf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                      nullptr, nullptr);
  return bytes;
}

std::optional<std::string> readFilePrefix(const std::wstring& path, std::size_t limit) {
  const HANDLE opened = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return std::nullopt;
  const UniqueHandle file(opened);
  LARGE_INTEGER size{};
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.get(), &size) ||
      size.QuadPart < 0) {
    return std::nullopt;
  }
  const auto fileSize = static_cast<unsigned long long>(size.QuadPart);
  std::string bytes(static_cast<std::size_t>(fileSize < limit ? fileSize : limit), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    DWORD read = 0;
    if (!ReadFile(file.get(), bytes.data() + got, static_cast<DWORD>(bytes.size() - got), &read,
                  nullptr)) {
      return std::nullopt;
    }
    if (read == 0) break;
    got += read;
  }
  bytes.resize(got);
  return bytes;
}
}  // namespace

std::optional<std::string> wb::readPreferencesFile(const WbString& application, std::size_t limit,
                                                   std::string& path) {
  std::wstring wide = configHome();
  if (wide.empty()) return std::nullopt;
  if (wide.back() != L'\\' && wide.back() != L'/') wide += L'\\';
  const std::u16string_view name = application.characters();
  wide.append(name.begin(), name.end());
  wide += L"\\preferences.json";
  path = utf8(wide);
  return readFilePrefix(wide, limit);
}
