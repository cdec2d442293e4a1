// An allocation that fails anywhere in a run, the loading of the libraries
// included, ends the run with a report, never with an abort and a core dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Sandbox.h"
#include "StoreFixture.h"
#include "support/CurrentVersion.h"

namespace e2e_test {
namespace {

using testing_support::kCurrentVersion;
using testing_support::readFile;

#if defined(STORELIFT_FAILING_MALLOC)

struct Store {
  const char* name;
  std::optional<std::string> version;
};

void PrintTo(const Store& store, std::ostream* out) { *out << store.name; }

class AllocationFailure : public ::testing::TestWithParam<Store> {
 protected:
  void SetUp() override {
    sandbox.options.environment["LD_PRELOAD"] = STORELIFT_FAILING_MALLOC;
    // With no system log to reach, the host's reports go to standard error.
    sandbox.options.environment["JRN_SOCKET"] = sandbox.path("no-system-log");
  }

  // The store as the test began with it. A run at 88 changes nothing, so
  // one that left the version file and made no sentinel needs no new copy.
  void freshStore() {
    const std::string store = sandbox.dataDirectory();
    if (GetParam().version == kCurrentVersion &&
        testing_support::pathExists(store + "/data.version") &&
        readFile(store + "/data.version") == kCurrentVersion &&
        !testing_support::pathExists(store + "/storeliftCrashSentinel")) {
      return;
    }
    std::filesystem::remove_all(store);
    writeStore(store, GetParam().version);
  }

  unsigned long allocationsOfAWholeRun() {
    freshStore();
    const std::string countFile = sandbox.path("allocations");
    sandbox.options.environment["STORELIFT_COUNT_ALLOCATIONS_TO"] = countFile;
    const auto result = sandbox.run({});
    sandbox.options.environment.erase("STORELIFT_COUNT_ALLOCATIONS_TO");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return std::stoul(readFile(countFile));
  }

  // The numbers of the allocations to fail. The run at 88, which makes few,
  // fails each of them, the loading of the libraries included; a run with
  // work to do, a spread over the run (STORELIFT_ALLOCATION_SWEEP=all takes
  // every one of its allocations too).
  std::vector<unsigned long> numbersToFail(unsigned long total) const {
    const char* sweep = std::getenv("STORELIFT_ALLOCATION_SWEEP");
    const bool all =
        GetParam().version == kCurrentVersion || (sweep != nullptr && std::string(sweep) == "all");
    constexpr unsigned long kSpread = 40;
    const unsigned long step = all ? 1 : std::max(1ul, total / kSpread);
    std::vector<unsigned long> numbers;
    for (unsigned long n = 1; n <= total; n += step) numbers.push_back(n);
    return numbers;
  }

  // Ends with an exit status the tool documents, and a failure is told.
  void expectAnOrderlyEnd(unsigned long n, bool fromThenOn) {
    freshStore();
    sandbox.options.environment["STORELIFT_FAIL_ALLOCATION"] = std::to_string(n);
    if (fromThenOn) sandbox.options.environment["STORELIFT_FAIL_ALLOCATIONS_FROM_N"] = "1";
    const auto result = sandbox.run({});
    sandbox.options.environment.erase("STORELIFT_FAIL_ALLOCATION");
    sandbox.options.environment.erase("STORELIFT_FAIL_ALLOCATIONS_FROM_N");
    const std::string where = "allocation " + std::to_string(n) +
                              (fromThenOn ? " and on" : " alone") + " failed: " + result.err;
    ASSERT_EQ(result.signal, 0) << where;
    const std::vector<int> documented{0, 1, 127, 255};
    ASSERT_NE(std::find(documented.begin(), documented.end(), result.exitStatus), documented.end())
        << result.exitStatus << ", " << where;
    if (result.exitStatus == 0) {
      EXPECT_EQ(readFile(sandbox.dataDirectory() + "/data.version"), kCurrentVersion) << where;
    } else {
      EXPECT_FALSE(result.err.empty()) << where;
    }
    if (result.exitStatus == 255) {
      EXPECT_NE(result.err.find("YSLog: "), std::string::npos) << where;
    }
    // The host's own layers report it; the process's last resort, which
    // stands in for std::terminate, never has to.
    EXPECT_EQ(result.err.find("could not be reported"), std::string::npos) << where;
  }

  Sandbox sandbox;
};

TEST_P(AllocationFailure, OneFailedAllocationEndsTheRunInOrder) {
  const unsigned long total = allocationsOfAWholeRun();
  ASSERT_GT(total, 100u);
  for (const unsigned long n : numbersToFail(total)) {
    expectAnOrderlyEnd(n, false);
    if (HasFatalFailure()) return;
  }
}

TEST_P(AllocationFailure, AnExhaustedHeapEndsTheRunInOrder) {
  const unsigned long total = allocationsOfAWholeRun();
  for (const unsigned long n : numbersToFail(total)) {
    expectAnOrderlyEnd(n, true);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, AllocationFailure,
                         ::testing::Values(Store{"At88", kCurrentVersion},
                                           Store{"InPlace86", "86"}),
                         [](const auto& info) { return std::string(info.param.name); });

#else

TEST(AllocationFailure, NeedsThePlainAllocator) {
  GTEST_SKIP() << "the sanitizer's allocator comes first and cannot be replaced by a preloaded "
                  "one; the plain build makes allocations fail";
}

#endif

}  // namespace
}  // namespace e2e_test
