/*
 * Checks how YSMainUTF8 turns a UTF-16 argument array into UTF-8 for a routine, and what it raises
 * when it can't. recordingRoutine copies what it is given into the shared `received`, which both
 * fixtures reset before a test, so zero calls there proves that the routine was not reached.
 * failureOf catches the WbException and unpacks it into plain fields, which the failure tests
 * compare exactly. Each fixture owns an autorelease pool, because the conversion leaves its
 * strings in one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/WbAutoreleasePool.h"
#include "base/WbCollections.h"
#include "base/WbException.h"
#include "host/YSMainInternal.h"

namespace host_test {
namespace {
// What the last routine run was given.
struct Received {
  int calls = 0;
  // Starts at -1 so that a routine that never ran can't pass for one that was given zero
  // arguments.
  int argc = -1;
  std::vector<std::string> arguments;
  bool terminated = false;
};
Received received;

int recordingRoutine(int argc, const char* const* argv) {
  ++received.calls;
  received.argc = argc;
  // Copies are kept because the pointers are only the routine's to read during the call, while the
  // tests compare afterwards.
  received.arguments.clear();
  for (int i = 0; i < argc; ++i) received.arguments.emplace_back(argv[i]);
  // Reads the slot behind the last argument. With a count of zero that is argv[0], so even then
  // the routine needs a real array.
  received.terminated = argv[argc] == nullptr;
  return 7;
}

// A field keeps its zero or empty default when the user info lacks the key or holds another type
// there, so the test's comparison fails instead of the helper.
struct ConversionFailure {
  long line = 0;
  std::string function;
  std::string file;
  std::string reason;
};

ConversionFailure failureOf(YSUTF8Main routine, std::vector<char16_t*> argv) {
  try {
    YSMainUTF8(routine, static_cast<int>(argv.size()), argv.data());
  } catch (const WbException& exception) {
    ConversionFailure failure;
    // The lossy form puts U+FFFD, bytes EF BF BD, where a surrogate has no partner; the expected
    // reasons contain those bytes.
    failure.reason = exception.reason().utf8Lossy();
    const auto& info = exception.userInfo();
    if (!info) return failure;
    if (auto line = std::dynamic_pointer_cast<const WbNumber>(info->objectForKey("line"))) {
      if (const auto value = line->exactSignedValue()) failure.line = static_cast<long>(*value);
    }
    if (auto name = std::dynamic_pointer_cast<const WbString>(info->objectForKey("function"))) {
      failure.function = name->utf8Lossy();
    }
    if (auto name = std::dynamic_pointer_cast<const WbString>(info->objectForKey("file"))) {
      failure.file = name->utf8Lossy();
    }
    return failure;
  }
  // Reached only when nothing was thrown. An exception of another type passes through to the test.
  ADD_FAILURE() << "the conversion did not raise";
  return {};
}

class ArgumentConversion : public testing::Test {
 protected:
  void SetUp() override { received = Received{}; }
  WbAutoreleasePool pool;
};

TEST_F(ArgumentConversion, CountZeroCallsTheRoutineWithOnlyTheTerminator) {
  EXPECT_EQ(YSMainUTF8(recordingRoutine, 0, nullptr), 7);
  EXPECT_EQ(received.calls, 1);
  EXPECT_EQ(received.argc, 0);
  EXPECT_TRUE(received.terminated);
}

TEST_F(ArgumentConversion, NonASCIIArgumentsArriveAsTheirUTF8Bytes) {
  std::u16string program = u"/usr/bin/storelift";
  std::u16string german = u"Gr\u00fc\u00dfe";
  // The snowman is one UTF-16 unit and three UTF-8 bytes; U+1D11E is a surrogate pair that must be
  // joined into four bytes.
  std::u16string snowman = u"\u2603 and \U0001D11E";
  std::u16string empty;
  std::vector<char16_t*> argv = {program.data(), german.data(), snowman.data(), empty.data()};
  EXPECT_EQ(YSMainUTF8(recordingRoutine, 4, argv.data()), 7);
  // The "e" is a literal of its own because \x9f would otherwise take it as a further hex digit.
  EXPECT_EQ(received.arguments,
            (std::vector<std::string>{"/usr/bin/storelift",
                                      "Gr\xc3\xbc\xc3\x9f"
                                      "e",
                                      "\xe2\x98\x83 and \xf0\x9d\x84\x9e", ""}));
  EXPECT_TRUE(received.terminated);
}

// The strings refer to the caller's characters and wait in the object pool
// for the drain.
TEST_F(ArgumentConversion, StringsAreHandedToThePool) {
  std::u16string a = u"a", b = u"b";
  std::vector<char16_t*> argv = {a.data(), b.data()};
  // Taken as a difference, so objects already pooled don't count. Both strings are still there
  // after the call returns.
  const std::size_t before = pool.count();
  YSMainUTF8(recordingRoutine, 2, argv.data());
  EXPECT_EQ(pool.count(), before + 2);
}

TEST_F(ArgumentConversion, MissingRoutineIsLine134) {
  std::u16string a = u"a";
  const ConversionFailure failure = failureOf(nullptr, {a.data()});
  EXPECT_EQ(failure.line, 134);
  EXPECT_EQ(failure.function, "YSMainUTF8");
  EXPECT_EQ(failure.file, "YSMainInternal");
  EXPECT_EQ(failure.reason, "can't run a nil main program");
}

struct FailureCase {
  const char* name;
  // nullptr stands for an argument no string can be made for.
  std::vector<const char16_t*> arguments;
  // Tells the passes apart: 144 where a string can't be made, 154 where its UTF-8 form can't.
  long line;
  std::string reason;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class ConversionFailures : public testing::TestWithParam<FailureCase> {
 protected:
  void SetUp() override { received = Received{}; }
  WbAutoreleasePool pool;
};

// Both passes run from the last argument to the first, and every string is
// made before the first UTF-8 form is asked for.
TEST_P(ConversionFailures, NamesTheRightArgumentAndNeverRunsTheRoutine) {
  std::vector<std::u16string> storage;
  // Without this, growth could move the strings and leave the pointers already in argv dangling,
  // as short strings keep their characters inside the object.
  storage.reserve(GetParam().arguments.size());
  std::vector<char16_t*> argv;
  for (const char16_t* argument : GetParam().arguments) {
    if (argument == nullptr) {
      argv.push_back(nullptr);
      continue;
    }
    storage.emplace_back(argument);
    argv.push_back(storage.back().data());
  }
  const ConversionFailure failure = failureOf(recordingRoutine, argv);
  EXPECT_EQ(failure.line, GetParam().line);
  EXPECT_EQ(failure.function, "YSMainUTF8");
  EXPECT_EQ(failure.file, "YSMainInternal");
  EXPECT_EQ(failure.reason, GetParam().reason);
  EXPECT_EQ(received.calls, 0);
}

// The last two cases pin the order. With \xDC81 at index 1 and \xDC82 at index 2, the reason names
// "two", the higher index. With null at index 1 and \xDC83 at index 2, the null is reported, since
// the string pass accepts index 2 and fails at 1 before any UTF-8 is made.
INSTANTIATE_TEST_SUITE_P(
    Table, ConversionFailures,
    testing::Values(FailureCase{"NoString",
                                {u"prog", nullptr},
                                144,
                                "could not instantiate WbString for (null)"},
                    FailureCase{"NoUTF8",
                                {u"prog", u"bad\xDC80tail"},
                                154,
                                "could not instantiate UTF-8 for bad\xef\xbf\xbdtail"},
                    FailureCase{"HigherIndexFirstInUTF8Step",
                                {u"prog", u"one\xDC81", u"two\xDC82"},
                                154,
                                "could not instantiate UTF-8 for two\xef\xbf\xbd"},
                    FailureCase{"StringStepBeforeAnyUTF8Step",
                                {u"prog", nullptr, u"late\xDC83"},
                                144,
                                "could not instantiate WbString for (null)"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });
}  // namespace
}  // namespace host_test
