// On Linux the command line the host splits is made from the process's own
// arguments (lib/win32's GetCommandLineW reads /proc/self/cmdline): the
// entry gets exactly those.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/WbString.h"
#include "host/YSHostSeams.h"
#include "host/YSMainInternal.h"
#include "support/CorvaneFixtures.h"
#include "support/TempDir.h"

namespace host_test {
namespace {
std::vector<std::u16string> seenArguments;
int recordingEntry(int argc, char16_t** argv) {
  seenArguments.assign(argv, argv + argc);
  return 9;
}

TEST(ProcessArgumentsFrame, EntryGetsTheProcessArguments) {
  testing_support::TempDir config;
  testing_support::ScopedEnvironment configHome{{"XDG_CONFIG_HOME", config.path()}};
  YSScopedHostSeams seams;
  std::vector<std::u16string> arguments;
  const std::string bytes = testing_support::readFile("/proc/self/cmdline");
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = bytes.find('\0', start);
    arguments.push_back(wb::decodeUTF8Escaped(bytes.substr(start, end - start)));
    start = end + 1;
  }
  EXPECT_EQ(YSMain(recordingEntry), 9);
  EXPECT_EQ(seenArguments, arguments);
}
}  // namespace
}  // namespace host_test
