#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/WbString.h"
#include "win32/Win32.h"

namespace {
bool isBlank(char16_t unit) { return unit == u' ' || unit == u'\t'; }

std::u16string executablePath() {
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  // readlink adds no terminator, so its result sets the length; a failure leaves the path empty.
  path.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return wb::decodeUTF8Escaped(path);
}

// The program name ends at the next quote when it starts with one, else at
// the first blank; backslashes mean nothing in it.
std::u16string splitProgramName(std::u16string_view line, std::size_t& position) {
  // A line starting with a blank gives an empty name, and the next word becomes argument 1.
  std::u16string name;
  if (position < line.size() && line[position] == u'"') {
    ++position;
    while (position < line.size() && line[position] != u'"') name += line[position++];
    // Steps over the closing quote. Text right behind it starts the next argument: "a"b gives a
    // and b.
    if (position < line.size()) ++position;
    return name;
  }
  while (position < line.size() && !isBlank(line[position])) name += line[position++];
  return name;
}

std::u16string splitArgument(std::u16string_view line, std::size_t& position) {
  std::u16string argument;
  bool quoted = false;
  while (position < line.size()) {
    const char16_t unit = line[position];
    if (!quoted && isBlank(unit)) break;
    if (unit == u'\\') {
      std::size_t end = position;
      while (end < line.size() && line[end] == u'\\') ++end;
      const std::size_t backslashes = end - position;
      if (end < line.size() && line[end] == u'"') {
        // 2n backslashes and a quote: n backslashes, and the quote delimits;
        // 2n+1: n backslashes and a literal quote.
        argument.append(backslashes / 2, u'\\');
        position = end;
        if (backslashes % 2 == 1) {
          argument += u'"';
          ++position;
        }
      } else {
        argument.append(backslashes, u'\\');
        position = end;
      }
      continue;
    }
    if (unit == u'"') {
      if (quoted && position + 1 < line.size() && line[position + 1] == u'"') {
        // A pair of quotes inside quotes is one literal quote, and the quoted
        // part ends with it (shell32's rule; the C runtime's since 2008
        // stays inside the quotes).
        argument += u'"';
        position += 2;
        quoted = false;
        continue;
      }
      quoted = !quoted;
      ++position;
      continue;
    }
    argument += unit;
    ++position;
  }
  return argument;
}

std::vector<std::u16string> splitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> arguments;
  if (line.empty()) {
    arguments.push_back(executablePath());
    return arguments;
  }
  std::size_t position = 0;
  arguments.push_back(splitProgramName(line, position));
  for (;;) {
    while (position < line.size() && isBlank(line[position])) ++position;
    // Tested after skipping blanks, so trailing ones add no empty argument.
    if (position == line.size()) break;
    arguments.push_back(splitArgument(line, position));
  }
  return arguments;
}

struct FreeDeleter {
  void operator()(void* block) const { std::free(block); }
};
}  // namespace

LPWSTR* CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs) {
  if (lpCmdLine == nullptr || pNumArgs == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::vector<std::u16string> arguments = splitCommandLine(std::u16string_view(lpCmdLine));

  // The caller frees the answer with one LocalFree, so the pointer array and
  // the strings share one block: pointers first, then the characters.
  const std::size_t pointerBytes = (arguments.size() + 1) * sizeof(LPWSTR);
  // Each string needs one more unit for its terminator. For a and bc with 8-byte pointers, the
  // block is 3 * 8 + (2 + 3) * 2 = 34 bytes.
  std::size_t characterCount = 0;
  for (const auto& argument : arguments) characterCount += argument.size() + 1;
  std::unique_ptr<void, FreeDeleter> block(
      std::malloc(pointerBytes + characterCount * sizeof(char16_t)));
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* pointers = static_cast<LPWSTR*>(block.get());
  // Having the pointers first keeps both parts aligned, as char16_t needs no stricter alignment
  // than a pointer.
  auto* characters = reinterpret_cast<char16_t*>(static_cast<char*>(block.get()) + pointerBytes);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    pointers[i] = characters;
    std::memcpy(characters, arguments[i].data(), arguments[i].size() * sizeof(char16_t));
    characters += arguments[i].size();
    *characters++ = u'\0';
  }
  // The closing null entry is what the extra pointer slot is for; the reported count leaves it
  // out.
  pointers[arguments.size()] = nullptr;
  *pNumArgs = static_cast<int>(arguments.size());
  return static_cast<LPWSTR*>(block.release());
}
