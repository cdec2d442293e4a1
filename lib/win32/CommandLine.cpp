#include <algorithm>
#include <cerrno>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/WbFileIO.h"
#include "base/WbString.h"
#include "win32/Win32.h"

namespace {
bool isBlank(char16_t unit) { return unit == u' ' || unit == u'\t'; }

// The splitter ends the program name at the next quote when it starts with
// one, else at the first blank, and knows no escapes inside it. A name that
// holds a quote cannot be quoted; a name that holds a quote and a blank, or
// starts with a quote, cannot be written at all, so its quotes are dropped
// to keep every later argument in place.
void appendProgramName(std::u16string& line, std::u16string_view name) {
  const bool hasQuote = name.find(u'"') != std::u16string_view::npos;
  if (hasQuote && name.front() != u'"' &&
      std::find_if(name.begin(), name.end(), isBlank) == name.end()) {
    line += name;
    return;
  }
  line += u'"';
  for (const char16_t unit : name) {
    if (unit != u'"') line += unit;
  }
  line += u'"';
}

// Backslashes are literal except in a run that ends at a quote, where the
// splitter halves the run; so only such runs (and the closing quote's) are
// doubled.
void appendArgument(std::u16string& line, std::u16string_view argument) {
  if (!argument.empty() && argument.find_first_of(u" \t\n\v\"") == std::u16string_view::npos) {
    line += argument;
    return;
  }
  line += u'"';
  std::size_t backslashes = 0;
  for (const char16_t unit : argument) {
    if (unit == u'\\') {
      ++backslashes;
      continue;
    }
    if (unit == u'"') {
      line.append(2 * backslashes + 1, u'\\');
    } else {
      line.append(backslashes, u'\\');
    }
    backslashes = 0;
    line += unit;
  }
  line.append(2 * backslashes, u'\\');
  line += u'"';
}

DWORD lastErrorForErrno(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EIO:
      return ERROR_IO_DEVICE;
    default:
      return ERROR_GEN_FAILURE;
  }
}

// Nothing, with the last error set, when the arguments cannot be read: a
// partial or empty command line would silently drop options.
std::optional<std::u16string> buildProcessCommandLine() {
  try {
    const std::optional<std::string> bytes = wb::readRegularFile("/proc/self/cmdline");
    if (!bytes) {
      SetLastError(lastErrorForErrno(errno));
      return std::nullopt;
    }
    std::vector<std::string_view> arguments;
    std::string_view rest(*bytes);
    while (!rest.empty()) {
      const std::size_t end = rest.find('\0');
      arguments.push_back(rest.substr(0, end));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    return win32::commandLineFromArguments(arguments);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return std::nullopt;
  }
}
}  // namespace

namespace win32 {
std::u16string commandLineFromArguments(std::span<const std::string_view> arguments) {
  std::u16string line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::u16string argument = wb::decodeUTF8Escaped(arguments[i]);
    if (i == 0) {
      appendProgramName(line, argument);
    } else {
      line += u' ';
      appendArgument(line, argument);
    }
  }
  return line;
}
}  // namespace win32

LPWSTR GetCommandLineW() {
  // Kept once read, so every caller sees the same text for the whole
  // process; a read that failed (no descriptor left, an I/O error) is tried
  // again by the next call.
  static std::mutex mutex;
  static std::optional<std::u16string> commandLine;
  const std::lock_guard lock(mutex);
  if (!commandLine) commandLine = buildProcessCommandLine();
  return commandLine ? commandLine->data() : nullptr;
}
