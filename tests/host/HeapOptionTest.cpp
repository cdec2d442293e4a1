/*
 * Checks that the process asks its heap to terminate on corruption before the entry runs, unless
 * the preferences hold an explicit false. The fixture points the configuration at a temporary
 * directory and wraps the heapSetInformation seam so that calls are recorded and then passed on.
 * YSSetHeapTerminationOnCorruption is called directly for its error code, and YSMain is called to
 * see whether countingEntry is still reached.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/YSHostSeams.h"
#include "host/YSMainInternal.h"
#include "support/CorvaneFixtures.h"
#include "support/SyslogSink.h"
#include "support/TempDir.h"

namespace host_test {
namespace {
using testing_support::SyslogSink;
using testing_support::TempDir;

struct HeapCall {
  HANDLE heap;
  HEAP_INFORMATION_CLASS informationClass;
  PVOID information;
  SIZE_T length;
};

int entryCalls = 0;
// Returns 5 so that the entry's own result can be told from the failure code.
int countingEntry(int, char16_t**) {
  ++entryCalls;
  return 5;
}

class HeapOption : public testing::Test {
 protected:
  void SetUp() override {
    entryCalls = 0;
    // Records first, then makes the real call, so the code under test gets a true result and last
    // error. A test that sets this seam again loses the recording.
    seams->heapSetInformation = [this](HANDLE heap, HEAP_INFORMATION_CLASS informationClass,
                                       PVOID information, SIZE_T length) {
      calls.push_back({heap, informationClass, information, length});
      return HeapSetInformation(heap, informationClass, information, length);
    };
  }
  TempDir config;
  testing_support::ScopedEnvironment configHome{{"XDG_CONFIG_HOME", config.path()}};
  YSScopedHostSeams seams;
  std::vector<HeapCall> calls;
};

struct PreferenceCase {
  const char* name;
  std::optional<std::string> preferences;  // nullopt: no file
  bool applied;
};

void PrintTo(const PreferenceCase& c, std::ostream* out) { *out << c.name; }

// Adds the table's parameter to the shared fixture, while plain tests go on using HeapOption
// without one.
class HeapOptionPreference : public HeapOption,
                             public testing::WithParamInterface<PreferenceCase> {};

// Only an explicit false turns the protection off; anything that is not a
// boolean leaves it on.
TEST_P(HeapOptionPreference, DecidesWhetherTheHeapIsAsked) {
  // Without a value nothing is written, which is how the missing file is tested.
  if (GetParam().preferences)
    testing_support::writePreferences(config.path(), *GetParam().preferences);
  EXPECT_EQ(YSSetHeapTerminationOnCorruption(), 0u);
  // A switched-off option counts as success: the result above is 0 in both cases, and only the
  // recorded calls differ.
  if (!GetParam().applied) {
    EXPECT_TRUE(calls.empty());
    return;
  }
  // Must stop the test on failure, because the next lines index the first call.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].heap, GetProcessHeap());
  EXPECT_EQ(calls[0].informationClass, HeapEnableTerminationOnCorruption);
  EXPECT_EQ(calls[0].information, nullptr);
  EXPECT_EQ(calls[0].length, 0u);
}

// The text "false" and the number 0 are not booleans, so the heap is still asked. In the malformed
// case the closing brace is missing, so the false inside it does not count either.
INSTANTIATE_TEST_SUITE_P(
    Table, HeapOptionPreference,
    testing::Values(
        PreferenceCase{"NoFile", std::nullopt, true},
        PreferenceCase{"KeyAbsent", R"({"DebugStorelift": true})", true},
        PreferenceCase{"True", R"({"EnableTerminationOnHeapCorruption": true})", true},
        PreferenceCase{"False", R"({"EnableTerminationOnHeapCorruption": false})", false},
        PreferenceCase{"String", R"({"EnableTerminationOnHeapCorruption": "false"})", true},
        PreferenceCase{"Number", R"({"EnableTerminationOnHeapCorruption": 0})", true},
        PreferenceCase{"Null", R"({"EnableTerminationOnHeapCorruption": null})", true},
        PreferenceCase{"Malformed", R"({"EnableTerminationOnHeapCorruption": false)", true}),
    [](const testing::TestParamInfo<PreferenceCase>& info) { return info.param.name; });

TEST_F(HeapOption, FailingHeapCallEndsTheRunSilently) {
  SyslogSink sink;
  // Replaces the recording seam and sets the last error, which is the value the function must
  // return.
  seams->heapSetInformation = [](HANDLE, HEAP_INFORMATION_CLASS, PVOID, SIZE_T) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  };
  EXPECT_EQ(YSSetHeapTerminationOnCorruption(), ERROR_INVALID_PARAMETER);
  // The same failure inside a full run gives the failure code before the entry is called, and
  // nothing is logged.
  EXPECT_EQ(YSMain(countingEntry), YSHostFailureCode);
  EXPECT_EQ(entryCalls, 0);
  EXPECT_TRUE(sink.take().empty());
}

TEST_F(HeapOption, MissingProcessHeapGivesItsError) {
  seams->getProcessHeap = [] {
    SetLastError(ERROR_INVALID_HANDLE);
    return HANDLE{};
  };
  EXPECT_EQ(YSSetHeapTerminationOnCorruption(), ERROR_INVALID_HANDLE);
  // The recording seam is still in place here, so an empty list shows that no call was made with
  // the null handle.
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(YSMain(countingEntry), YSHostFailureCode);
  EXPECT_EQ(entryCalls, 0);
}

TEST_F(HeapOption, OptionOffSkipsTheHeapEvenWhenItWouldFail) {
  testing_support::writePreferences(config.path(),
                                    R"({"EnableTerminationOnHeapCorruption": false})");
  // With this seam a run that asked for the heap would end in the failure code, so the entry's 5
  // shows that the preference is consulted first.
  seams->getProcessHeap = [] {
    SetLastError(ERROR_INVALID_HANDLE);
    return HANDLE{};
  };
  EXPECT_EQ(YSMain(countingEntry), 5);
  EXPECT_EQ(entryCalls, 1);
}
}  // namespace
}  // namespace host_test
