/*
 * Checks the base classes behind the rest of the code: nested autorelease pools, exceptions with
 * formatted reasons, and numbers that give an integer only when nothing is lost. The pool test
 * sees destruction through flags on its own stack, and the exception test raises inside try blocks
 * and inspects what arrives.
 */
#include <gtest/gtest.h>

#include "base/WbAutoreleasePool.h"
#include "base/WbCollections.h"
#include "base/WbException.h"

namespace base_test {
namespace {

struct Tracked : WbObject {
  // The flag is borrowed and written in the destructor, so it has to outlive the object.
  explicit Tracked(bool* released) : released_(released) {}
  ~Tracked() override { *released_ = true; }
  bool* released_;
};

TEST(WbAutoreleasePool, DrainReleasesPooledObjectsAndPoolsNest) {
  bool outerReleased = false, innerReleased = false;
  WbAutoreleasePool outer;
  EXPECT_TRUE(WbAutoreleasePool::addObject(std::make_shared<Tracked>(&outerReleased)));
  {
    WbAutoreleasePool inner;
    WbAutoreleasePool::addObject(std::make_shared<Tracked>(&innerReleased));
    EXPECT_EQ(inner.count(), 1u);
    // A new object goes to the innermost pool, so the outer count stays at 1.
    EXPECT_EQ(outer.count(), 1u);
  }
  EXPECT_TRUE(innerReleased);
  EXPECT_FALSE(outerReleased);
  // With the inner pool gone, the outer one is current again.
  bool laterReleased = false;
  WbAutoreleasePool::addObject(std::make_shared<Tracked>(&laterReleased));
  EXPECT_EQ(outer.count(), 2u);
  // laterReleased is declared after outer and dies before it, so the object must be released here
  // while its flag still exists.
  outer.drain();
  EXPECT_TRUE(outerReleased);
  EXPECT_TRUE(laterReleased);
}

TEST(WbException, CarriesNameReasonUserInfoAndTheCallStack) {
  try {
    WbException::raise(WbDestinationInvalidException, "can't create %@: %s", WbString("x"), "E");
    ADD_FAILURE() << "nothing was raised";
  } catch (const WbException& e) {
    EXPECT_EQ(e.name(), WbDestinationInvalidException);
    EXPECT_EQ(e.reason(), WbString("can't create x: E"));
    EXPECT_EQ(e.description(), e.reason());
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
    // The line goes in as the integer 134 and is stored as an object, hence the comparison through
    // its description.
    EXPECT_EQ(e.userInfo()->objectForKey("line")->description(), WbString("134"));
  }
}

TEST(WbNumber, ExactIntegerViews) {
  EXPECT_FALSE(WbNumber(WbNumber::Value(1.5)).exactSignedValue());
  EXPECT_EQ(*WbNumber(WbNumber::Value(17.0)).exactSignedValue(), 17);
  // A boolean is no integer here, not even 1.
  EXPECT_FALSE(WbNumber(WbNumber::Value(true)).exactSignedValue());
}

}  // namespace
}  // namespace base_test
