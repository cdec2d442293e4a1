// What lib/win32's CommandLineToArgvW does beyond the shared table of
// rules (CommandLineToArgvTest.cpp): the documented answer for an empty
// line, and its refusals, which Wine cannot show (it faults on a null line).
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "base/WbString.h"
#include "win32/Win32.h"

namespace win32_test {
namespace {
std::vector<std::u16string> split(const std::u16string& line) {
  int count = -1;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
  if (argv == nullptr) return {};
  std::vector<std::u16string> arguments(argv, argv + count);
  LocalFree(argv);
  return arguments;
}

TEST(CommandLineToArgv, EmptyLineGivesTheExecutablePath) {
  std::string path(4096, '\0');
  path.resize(static_cast<std::size_t>(readlink("/proc/self/exe", path.data(), path.size())));
  const std::vector<std::u16string> arguments = split(u"");
  ASSERT_EQ(arguments.size(), 1u);
  EXPECT_EQ(arguments[0], wb::decodeUTF8Escaped(path));
}

TEST(CommandLineToArgv, MissingArgumentsAreRefused) {
  int count = 0;
  SetLastError(0);
  EXPECT_EQ(CommandLineToArgvW(nullptr, &count), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(0);
  EXPECT_EQ(CommandLineToArgvW(u"p a", nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}
}  // namespace
}  // namespace win32_test
