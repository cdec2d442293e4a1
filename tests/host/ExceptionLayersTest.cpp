/*
 * Checks which layer stops each kind of failure on the way out of an entry: hostMain reports
 * platform exceptions, and mainNative, which runs around it, reports whatever else gets through.
 * The small entries each return or throw one kind of value, and most first pool a PoolWitness
 * whose destructor shows that the pool let go. The sink collects the reports, and the seams swap
 * the framework's module name or the pool factory to make the steps before the entry fail. The
 * witness flag and the call count are shared globals, reset before each test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ConversionReport.h"
#include "base/WbAutoreleasePool.h"
#include "base/WbException.h"
#include "host/YSHostSeams.h"
#include "host/YSMainInternal.h"
#include "support/SyslogSink.h"

namespace host_test {
namespace {
using testing_support::SyslogSink;

// Tells whether the pool let go of it.
class PoolWitness : public WbObject {
 public:
  // Keeps a reference, so the flag must outlive the pool that holds the witness; here it is a
  // global.
  explicit PoolWitness(bool& released) : released_(released) {}
  ~PoolWitness() override { released_ = true; }

 private:
  bool& released_;
};

bool witnessReleased = false;
// Counts only the entries that call poolAWitness; returnsZero and returnsArgc leave it alone.
int entryCalls = 0;

void poolAWitness() {
  ++entryCalls;
  // The fixture has no pool of its own, so the witness lands in the one made for the run under
  // test. ASSERT_TRUE needs a function returning void, which the entries are not.
  ASSERT_TRUE(WbAutoreleasePool::addObject(std::make_shared<PoolWitness>(witnessReleased)));
}

int returnsOne(int, char16_t**) {
  poolAWitness();
  return 1;
}
int returnsZero(int, char16_t**) { return 0; }
int returnsArgc(int argc, char16_t**) { return argc; }
std::string raisedCallStack;
int raisesPlatformException(int, char16_t**) {
  poolAWitness();
  const WbException exception(WbInvalidArgumentException, "bad option number 3");
  // Saved before the throw because the stack differs from build to build, and the test compares
  // the whole report with it.
  raisedCallStack = exception.callStackSymbols()->description().utf8Lossy();
  throw exception;
}
int throwsPlatformObject(int, char16_t**) {
  poolAWitness();
  // A platform object that is not a WbException, so hostMain has to let it pass.
  throw WbString("not an exception");
}
int throwsStandardException(int, char16_t**) {
  poolAWitness();
  throw std::runtime_error("disk on fire");
}
int throwsNativeValue(int, char16_t**) {
  poolAWitness();
  throw 42;
}

class ExceptionLayers : public testing::Test {
 protected:
  void SetUp() override {
    witnessReleased = false;
    entryCalls = 0;
  }
  // Goes in through mainNative, so both layers are around the entry. Tests of hostMain alone call
  // it directly.
  int run(YSWideMain entry) {
    std::u16string program = u"storelift";
    char16_t* argv[] = {program.data(), nullptr};
    return mainNative(entry, 1, argv);
  }
  SyslogSink sink;
  YSScopedHostSeams seams;
};

TEST_F(ExceptionLayers, RoutineResultPassesThrough) {
  EXPECT_EQ(run(returnsZero), 0);
  EXPECT_EQ(run(returnsOne), 1);
  // The witness comes from returnsOne, as returnsZero pools nothing.
  EXPECT_TRUE(witnessReleased);
  EXPECT_TRUE(sink.take().empty());
  std::u16string a = u"a";
  char16_t* argv[] = {a.data(), a.data(), a.data(), nullptr};
  EXPECT_EQ(hostMain(returnsArgc, 3, argv), 3);
}

TEST_F(ExceptionLayers, PlatformExceptionIsReportedOnceAndStopsInHostMain) {
  EXPECT_EQ(run(raisesPlatformException), YSHostFailureCode);
  EXPECT_TRUE(witnessReleased) << "the pool is drained";
  const std::vector<std::string> texts = sink.takeTexts();
  ASSERT_EQ(texts.size(), 1u) << "one report, and nothing from mainNative";
  const std::string& report = texts[0];
  EXPECT_EQ(report,
            "hostMain caught an exception:\n"
            "name       : WbInvalidArgumentException\n"
            "reason     : bad option number 3\n"
            "user info  : (null)\n"
            "call stack : " +
                raisedCallStack + "\n");
  // Equality above would also hold for two empty stacks; this makes sure that the stack names
  // something real.
  EXPECT_NE(raisedCallStack.find("test_host"), std::string::npos) << raisedCallStack;
}

TEST_F(ExceptionLayers, OtherPlatformObjectIsDrainedThenReachesMainNative) {
  bool releasedWhenRethrown = false;
  try {
    std::u16string program = u"storelift";
    char16_t* argv[] = {program.data(), nullptr};
    hostMain(throwsPlatformObject, 1, argv);
    ADD_FAILURE() << "hostMain kept the object";
  } catch (const WbString& thrown) {
    // Sampled inside the handler, the first moment after the object leaves hostMain, to show that
    // the pool was released by then.
    releasedWhenRethrown = witnessReleased;
    EXPECT_EQ(thrown.utf8Lossy(), "not an exception");
  }
  EXPECT_TRUE(releasedWhenRethrown);
  EXPECT_TRUE(sink.take().empty()) << "hostMain itself reports nothing for it";

  // The same throw through both layers: the object has no message mainNative can read, so the
  // report is the one for an unknown exception.
  EXPECT_EQ(run(throwsPlatformObject), YSHostFailureCode);
  EXPECT_EQ(sink.takeTexts(),
            std::vector<std::string>{"mainNative caught an unknown native exception"});
}

TEST_F(ExceptionLayers, StandardExceptionIsNamedByMainNative) {
  EXPECT_EQ(run(throwsStandardException), YSHostFailureCode);
  EXPECT_EQ(sink.takeTexts(),
            std::vector<std::string>{"mainNative caught a native exception: disk on fire"});
  EXPECT_TRUE(witnessReleased) << "unwinding releases what the pool held";
}

TEST_F(ExceptionLayers, NativeValueIsAnUnknownNativeException) {
  EXPECT_EQ(run(throwsNativeValue), YSHostFailureCode);
  EXPECT_EQ(sink.takeTexts(),
            std::vector<std::string>{"mainNative caught an unknown native exception"});
}

TEST_F(ExceptionLayers, MissingFrameworkLibraryStopsBeforeThePool) {
  int poolsMade = 0;
  seams->corvaneModuleName = "StoreliftNoSuchFramework";
  // Still makes a working pool, so a run that wrongly got this far would also reach the entry and
  // show in both counts.
  seams->makeAutoreleasePool = [&] {
    ++poolsMade;
    return std::make_unique<WbAutoreleasePool>();
  };
  // Called directly, the loader only returns its error. The single report expected below therefore
  // comes from the run.
  EXPECT_EQ(YSLoadCorvaneLibrary(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(run(returnsOne), YSHostFailureCode);
  EXPECT_EQ(entryCalls, 0);
  EXPECT_EQ(poolsMade, 0);
  EXPECT_EQ(sink.takeTexts(),
            std::vector<std::string>{"unable to load Corvane DLL due to Win32 error 126"});
}

TEST_F(ExceptionLayers, FrameworkLibraryLoadsByModuleName) {
  EXPECT_EQ(YSLoadCorvaneLibrary(), 0u);
}

TEST_F(ExceptionLayers, PoolThatRaisesIsReportedAndNothingRuns) {
  // The return type is spelled out because the body has no return statement and would otherwise be
  // deduced as void.
  seams->makeAutoreleasePool = []() -> std::unique_ptr<WbAutoreleasePool> {
    WbException::raise(WbInternalInconsistencyException, "no memory for a pool");
  };
  EXPECT_EQ(run(returnsOne), YSHostFailureCode);
  EXPECT_EQ(entryCalls, 0);
  const std::vector<std::string> texts = sink.takeTexts();
  ASSERT_EQ(texts.size(), 1u);
  // rfind from position 0 can match only at the start, so this is a prefix test; the user info and
  // call stack that follow are left open.
  EXPECT_EQ(texts[0].rfind("hostMain caught an exception:\n"
                           "name       : WbInternalInconsistencyException\n"
                           "reason     : no memory for a pool\n",
                           0),
            0u)
      << texts[0];
}

TEST_F(ExceptionLayers, MissingPoolEndsSilently) {
  // A factory that returns null, unlike one that throws, gives the failure result with no report
  // at all.
  seams->makeAutoreleasePool = [] { return std::unique_ptr<WbAutoreleasePool>(); };
  EXPECT_EQ(run(returnsOne), YSHostFailureCode);
  EXPECT_EQ(entryCalls, 0);
  EXPECT_TRUE(sink.take().empty());
}

TEST_F(ExceptionLayers, PoolThatThrowsNativelyGoesToMainNative) {
  seams->makeAutoreleasePool = []() -> std::unique_ptr<WbAutoreleasePool> {
    // Not a platform exception, so although it is thrown while hostMain sets up, mainNative is the
    // one that reports it, by its what() text.
    throw std::bad_alloc();
  };
  EXPECT_EQ(run(returnsOne), YSHostFailureCode);
  EXPECT_EQ(entryCalls, 0);
  EXPECT_EQ(sink.takeTexts(),
            std::vector<std::string>{"mainNative caught a native exception: std::bad_alloc"});
}

// The conversion's assertion failures are platform exceptions like any
// other: one report, the failure result.
TEST_F(ExceptionLayers, ConversionFailureIsReportedByHostMain) {
  std::u16string program = u"storelift";
  // A low surrogate without its partner has no UTF-8 form. The log shows 0xDC99 as the escaped
  // byte \x99.
  std::u16string bad = u"arg\xDC99";
  char16_t* argv[] = {program.data(), bad.data(), nullptr};
  EXPECT_EQ(mainNative(
                [](int argc, char16_t** arguments) {
                  // The conversion runs as the entry, inside hostMain, so its strings go to that
                  // run's pool and its exception meets hostMain first. The inner routine's 0 would
                  // show as success if the conversion let the argument through.
                  return YSMainUTF8([](int, const char* const*) { return 0; }, argc, arguments);
                },
                2, argv),
            YSHostFailureCode);
  // A failed ASSERT inside the helper leaves only the helper; this wrapper makes it end the test
  // too.
  ASSERT_NO_FATAL_FAILURE(expectConversionReport(sink.takeTexts(), "arg\\x99"));
}
}  // namespace
}  // namespace host_test
