/*
 * Checks where the data directory lies by default, going by XDG_DATA_HOME and then the home
 * directory, and where client data lies beneath a given data directory.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "corvane/KVRPaths.h"
#include "support/CorvaneFixtures.h"

using namespace testing_support;

namespace corvane_test {
namespace {

struct DefaultPathCase {
  const char* name;
  std::optional<std::string> xdgDataHome;
  std::optional<std::string> home;
  std::string expected;  // "<pw>" stands for the account's home directory
};

void PrintTo(const DefaultPathCase& c, std::ostream* out) { *out << c.name; }

class DefaultDataDirectory : public ::testing::TestWithParam<DefaultPathCase> {};

TEST_P(DefaultDataDirectory, FollowsTheBaseDirectoryRules) {
  ScopedEnvironment environment(
      {{"XDG_DATA_HOME", GetParam().xdgDataHome}, {"HOME", GetParam().home}});
  std::string expected = GetParam().expected;
  // The account's home differs between machines, so it is looked up here for the effective user
  // and put in place of the four marker characters.
  if (expected.starts_with("<pw>")) expected.replace(0, 4, ::getpwuid(::geteuid())->pw_dir);
  EXPECT_EQ(_KVRDefaultDataDirectoryPath().utf8Lossy(), expected);
}

// An empty or relative XDG_DATA_HOME counts as unset, so "rel/dir" still leads to
// /home/u/.local/share. The account database supplies the home directory when HOME is unset.
INSTANTIATE_TEST_SUITE_P(
    Environment, DefaultDataDirectory,
    ::testing::Values(
        DefaultPathCase{"DataHomeSet", "/data/home", "/home/u", "/data/home/Corvane"},
        DefaultPathCase{"DataHomeUnset", std::nullopt, "/home/u", "/home/u/.local/share/Corvane"},
        DefaultPathCase{"DataHomeEmpty", "", "/home/u", "/home/u/.local/share/Corvane"},
        DefaultPathCase{"DataHomeRelative", "rel/dir", "/home/u", "/home/u/.local/share/Corvane"},
        DefaultPathCase{"NoHomeVariable", std::nullopt, std::nullopt, "<pw>/.local/share/Corvane"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PathsTest, ClientDirectory) {
  // A null client gives the parent directory of the client directories; an identifier is added as
  // one more component.
  EXPECT_EQ(_KVRDataDirectoryPathForClient("/s/Corvane", nullptr),
            WbString("/s/Corvane/clientdata"));
  const WbString client("com.example.a");
  EXPECT_EQ(_KVRDataDirectoryPathForClient("/s/Corvane", &client),
            WbString("/s/Corvane/clientdata/com.example.a"));
}

}  // namespace
}  // namespace corvane_test
