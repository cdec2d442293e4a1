#include <windows.h>

#include <cstdlib>

#include "support/ScopedEnvironment.h"

// The tests' names and values are UTF-8; the environment is set and read
// wide, as the tool reads it, since the narrow calls would pass them
// through the ANSI code page. _wputenv_s with an empty value removes the
// variable.
namespace testing_support {
namespace {
std::wstring wide(const std::string& utf8) {
  std::wstring text(utf8.size(), L'\0');
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                         text.data(), static_cast<int>(text.size()));
  text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return text;
}

std::string utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
  if (!bytes.empty()) bytes.pop_back();
  return bytes;
}

void put(const std::string& name, const std::optional<std::string>& value) {
  _wputenv_s(wide(name).c_str(), value ? wide(*value).c_str() : L"");
}
}  // namespace

ScopedEnvironment::ScopedEnvironment(
    std::initializer_list<std::pair<std::string, std::optional<std::string>>> values) {
  for (const auto& [name, value] : values) set(name, value);
}

void ScopedEnvironment::set(const std::string& name, const std::optional<std::string>& value) {
  if (!saved_.contains(name)) {
    const wchar_t* old = _wgetenv(wide(name).c_str());
    saved_[name] = old ? std::optional<std::string>(utf8(old)) : std::nullopt;
  }
  put(name, value);
}

ScopedEnvironment::~ScopedEnvironment() {
  for (const auto& [name, value] : saved_) put(name, value);
}

}  // namespace testing_support
