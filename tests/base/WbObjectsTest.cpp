/*
 * Tests autorelease pools, raised exceptions, exact number conversion and boolean preferences.
 * Object lifetime is watched through flags that a destructor sets, and raising calls are followed
 * by a failure marker that is reached only if they return. The preference tests share a fixture
 * that points XDG_CONFIG_HOME at a temporary directory, so each lookup reads what the test wrote
 * there.
 */
#include <gtest/gtest.h>

#include "base/WbAutoreleasePool.h"
#include "base/WbCollections.h"
#include "base/WbException.h"
#include "base/WbPreferences.h"
#include "support/CorvaneFixtures.h"
#include "support/TempDir.h"

namespace base_test {
namespace {

// The destructor writes through the pointer, so the flag must outlive the object. The pool test
// declares its flags before the pools for that reason.
struct Tracked : WbObject {
  explicit Tracked(bool* released) : released_(released) {}
  ~Tracked() override { *released_ = true; }
  bool* released_;
};

TEST(WbAutoreleasePool, DrainReleasesPooledObjectsAndPoolsNest) {
  bool outerReleased = false, innerReleased = false;
  WbAutoreleasePool outer;
  // The temporary shared pointer is gone after this statement, leaving the pool as the owner, so
  // the flag changes when the pool lets go.
  EXPECT_TRUE(WbAutoreleasePool::addObject(std::make_shared<Tracked>(&outerReleased)));
  {
    WbAutoreleasePool inner;
    WbAutoreleasePool::addObject(std::make_shared<Tracked>(&innerReleased));
    EXPECT_EQ(WbAutoreleasePool::currentPool(), &inner);
  }
  EXPECT_TRUE(innerReleased);
  EXPECT_FALSE(outerReleased);
  EXPECT_EQ(WbAutoreleasePool::currentPool(), &outer);
  outer.drain();
  EXPECT_TRUE(outerReleased);
}

TEST(WbException, CarriesNameReasonUserInfoAndTheCallStack) {
  try {
    WbException::raise(WbDestinationInvalidException, "can't create %@: %s", WbString("x"), "E");
    ADD_FAILURE() << "nothing was raised";
  } catch (const WbException& e) {
    EXPECT_EQ(e.name(), WbDestinationInvalidException);
    EXPECT_EQ(e.reason(), WbString("can't create x: E"));
    EXPECT_EQ(e.description(), e.reason());
    // A raise with only a name and a format carries no user info, while the assertion handler
    // below fills it in.
    EXPECT_EQ(e.userInfo(), nullptr);
    ASSERT_TRUE(e.callStackSymbols());
    EXPECT_GT(e.callStackSymbols()->count(), 0u);
  }
  try {
    WbAssertionHandler::currentHandler().handleFailureInFunction("YSMainUTF8", "YSMainInternal",
                                                                 134, "can't run %s", "it");
    ADD_FAILURE() << "nothing was raised";
  } catch (const WbException& e) {
    EXPECT_EQ(e.reason(), WbString("can't run it"));
    EXPECT_EQ(e.userInfo()->objectForKey("line")->description(), WbString("134"));
  }
}

// A conversion answers only when the value fits exactly: 17.0 gives 17, but 1.5 has a fraction and
// -1 has no unsigned form. A boolean does not pass for the integer 1.
TEST(WbNumber, ExactIntegerViews) {
  EXPECT_EQ(*WbNumber(WbNumber::Value(std::uint64_t{4294967295u})).exactUnsignedValue(),
            4294967295u);
  EXPECT_FALSE(WbNumber(WbNumber::Value(1.5)).exactSignedValue());
  EXPECT_EQ(*WbNumber(WbNumber::Value(17.0)).exactSignedValue(), 17);
  EXPECT_FALSE(WbNumber(WbNumber::Value(std::int64_t{-1})).exactUnsignedValue());
  EXPECT_FALSE(WbNumber(WbNumber::Value(true)).exactSignedValue());
}

class Preferences : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::makeDirectories(config_ / "storelift"); }
  void write(const std::string& text) { testing_support::writePreferences(config_.path(), text); }
  // This must stay above configHome_, because members are initialized in declaration order and the
  // variable takes its value from this path.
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
    // Starting from the opposite of the expected answer makes the check fail if the call leaves
    // the flag unwritten.
    bool valid = !c.valid;
    EXPECT_EQ(
        KfPreferencesGetAppBooleanValue("DebugStorelift", kKfPreferencesCurrentApplication, &valid),
        c.value)
        << c.file;
    EXPECT_EQ(valid, c.valid) << c.file;
    EXPECT_EQ(WbUserDefaults::standardUserDefaults().boolForKey("DebugStorelift"), c.value);
  }
}

TEST_F(Preferences, MissingOrDeeplyNestedFileMeansAbsent) {
  bool valid = true;
  EXPECT_FALSE(KfPreferencesGetAppBooleanValue("DebugStorelift", "storelift", &valid));
  EXPECT_FALSE(valid);
  // The brackets balance and the wanted key comes first, yet the answer is still absent: nesting
  // 100000 deep rejects the whole file, not just the value of "x".
  write("{\"DebugStorelift\": true, \"x\": " + std::string(100000, '[') + std::string(100000, ']') +
        "}");
  EXPECT_FALSE(KfPreferencesGetAppBooleanValue("DebugStorelift", "storelift", &valid));
  EXPECT_FALSE(valid);
}

}  // namespace
}  // namespace base_test
