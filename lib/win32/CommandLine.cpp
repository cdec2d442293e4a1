#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

std::string readProcessCommandLine() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::u16string buildProcessCommandLine() {
  const std::string bytes = readProcessCommandLine();
  std::vector<std::string_view> arguments;
  std::string_view rest(bytes);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    arguments.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return win32::commandLineFromArguments(arguments);
}
}  // namespace

namespace win32 {
std::u16string commandLineFromArguments(std::span<const std::string_view> arguments) {
  std::u16string line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::u16string argument = decodeUTF8WithEscapes(arguments[i]);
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
  static std::u16string commandLine = buildProcessCommandLine();
  return commandLine.data();
}
