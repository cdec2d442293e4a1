#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/WbPreferences.h"
#include "base/WbProcessInfo.h"
#include "support/CorvaneFixtures.h"
#include "support/TempDir.h"

namespace base_test {
namespace {

class Preferences : public ::testing::Test {
 protected:
  void SetUp() override {
    WbProcessInfo::processInfo().setProcessName("storelift");
    testing_support::makeDirectories(config_ / "storelift");
  }
  void write(const std::string& text) { testing_support::writePreferences(config_.path(), text); }
  testing_support::TempDir config_;
  testing_support::ScopedEnvironment configHome_{{"XDG_CONFIG_HOME", config_.path()}};
};

TEST_F(Preferences, OnlyJSONBooleansAreValid) {
  struct Case {
    const char* file;
    bool value;
    bool valid;
  } cases[] = {
      {R"({"DebugStorelift": true})", true, true},
      {R"({"DebugStorelift": false})", false, true},
      {R"({"DebugStorelift": 1})", false, false},
      {R"({"DebugStorelift": "true"})", false, false},
      {R"({"Other": true})", false, false},
      {R"({"DebugStorelift": tru)", false, false},
      {R"([true])", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    write(c.file);
    bool valid = !c.valid;
    EXPECT_EQ(
        KfPreferencesGetAppBooleanValue("DebugStorelift", kKfPreferencesCurrentApplication, &valid),
        c.value)
        << c.file;
    EXPECT_EQ(valid, c.valid) << c.file;
    EXPECT_EQ(WbUserDefaults::standardUserDefaults().boolForKey("DebugStorelift"), c.value);
  }
}

// The current application is whatever the process calls itself, never a
// name built into the platform.
TEST_F(Preferences, CurrentApplicationFollowsTheProcessName) {
  write(R"({"DebugStorelift": true})");
  testing_support::makeDirectories(config_ / "other-tool");
  testing_support::writeFile(config_ / "other-tool/preferences.json",
                             R"({"DebugStorelift": false, "OtherKey": true})");
  WbProcessInfo::processInfo().setProcessName("other-tool");
  bool valid = false;
  EXPECT_TRUE(
      KfPreferencesGetAppBooleanValue("OtherKey", kKfPreferencesCurrentApplication, &valid));
  EXPECT_TRUE(valid);
  EXPECT_FALSE(WbUserDefaults::standardUserDefaults().boolForKey("DebugStorelift"));
  EXPECT_TRUE(KfPreferencesGetAppBooleanValue("DebugStorelift", "storelift", nullptr));
  // A name that is not one directory entry reads no file at all.
  WbProcessInfo::processInfo().setProcessName("..");
  EXPECT_FALSE(
      KfPreferencesGetAppBooleanValue("OtherKey", kKfPreferencesCurrentApplication, &valid));
  EXPECT_FALSE(valid);
}

TEST_F(Preferences, MissingOrDeeplyNestedFileMeansAbsent) {
  bool valid = true;
  EXPECT_FALSE(KfPreferencesGetAppBooleanValue("DebugStorelift", "storelift", &valid));
  EXPECT_FALSE(valid);
  write("{\"DebugStorelift\": true, \"x\": " + std::string(100000, '[') + std::string(100000, ']') +
        "}");
  EXPECT_FALSE(KfPreferencesGetAppBooleanValue("DebugStorelift", "storelift", &valid));
  EXPECT_FALSE(valid);
}

// Names outside ASCII reach the file system whole: on Windows they are read
// wide, never through the ANSI code page, which has no snowman.
TEST(PreferencesHome, NamesOutsideASCIIAreFound) {
  testing_support::TempDir dir;
  const std::string home = dir / "caf\xc3\xa9 \xe2\x98\x83";
  const std::string application = "tool\xe2\x98\x83";
  testing_support::ScopedEnvironment configHome{{"XDG_CONFIG_HOME", home}};
  testing_support::makeDirectories(home + "/" + application);
  testing_support::writeFile(home + "/" + application + "/preferences.json",
                             R"({"DebugStorelift": true})");
  bool valid = false;
  EXPECT_TRUE(KfPreferencesGetAppBooleanValue("DebugStorelift", application, &valid));
  EXPECT_TRUE(valid);
}

// A configuration home that is not an absolute path is never looked up
// from the current directory; the user's own home (Linux) or application
// data folder (Windows) is used instead, here an empty one.
TEST(PreferencesHome, ARelativeConfigurationHomeIsNotTheCurrentDirectory) {
  testing_support::TempDir dir;
  testing_support::makeDirectories(dir / "home");
  testing_support::writePreferences(dir / "relative", R"({"DebugStorelift": true})");
  testing_support::ScopedEnvironment environment{
      {"XDG_CONFIG_HOME", "relative"}, {"HOME", dir / "home"}, {"APPDATA", dir / "home"}};
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(dir.path().data()), dir.path().size())));
  bool valid = true;
  const bool value = KfPreferencesGetAppBooleanValue("DebugStorelift", "storelift", &valid);
  std::filesystem::current_path(saved);
  EXPECT_FALSE(value);
  EXPECT_FALSE(valid);
}

// A file is read up to the bound; one byte past it and the whole file is
// passed over, with its path kept for the one warning about it.
TEST(PreferencesHome, AFilePastTheBoundIsPassedOverAndNamed) {
  testing_support::TempDir dir;
  testing_support::ScopedEnvironment configHome{{"XDG_CONFIG_HOME", dir.path()}};
  const std::string document = R"({"DebugStorelift": true})";
  const auto padded = [&](std::size_t size) {
    return document + std::string(size - document.size(), ' ');
  };
  (void)KfPreferencesTakeOversizedFile();
  bool valid = false;
  testing_support::writePreferences(dir.path(), padded(kKfPreferencesMaximumFileSize));
  EXPECT_TRUE(KfPreferencesGetAppBooleanValue("DebugStorelift", "storelift", &valid));
  EXPECT_TRUE(valid);
  EXPECT_FALSE(KfPreferencesTakeOversizedFile());

  testing_support::writePreferences(dir.path(), padded(kKfPreferencesMaximumFileSize + 1));
  EXPECT_FALSE(KfPreferencesGetAppBooleanValue("DebugStorelift", "storelift", &valid));
  EXPECT_FALSE(valid);
  const std::optional<WbString> named = KfPreferencesTakeOversizedFile();
  ASSERT_TRUE(named);
  EXPECT_NE(named->utf8Lossy().find("preferences.json"), std::string::npos) << named->utf8Lossy();
}

}  // namespace
}  // namespace base_test
