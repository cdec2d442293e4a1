/*
 * Checks the Win32 module, last-error and heap calls as they behave on top of the platform's
 * dynamic loader and C heap. Failure cases first set the last error to 0, so the code read
 * afterwards must come from the call under test. The heap death test runs its body in a child
 * process, which keeps the deliberate corruption out of the test runner.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "win32/Win32.h"

namespace win32_test {
namespace {
TEST(LoadLibrary, BareModuleNameFindsTheSharedLibrary) {
  SetLastError(0);
  const HMODULE module = LoadLibraryA("Corvane");
  ASSERT_NE(module, nullptr);
  // RTLD_NOLOAD loads nothing: it yields a handle only if the library is already resident, proving
  // LoadLibraryA mapped it. Success still adds a reference, hence the dlclose below.
  void* loaded = dlopen("libCorvane.so", RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(module, loaded);
  EXPECT_NE(dlsym(module, "_KVRLogLevel"), nullptr);
  if (loaded != nullptr) dlclose(loaded);
}

TEST(LoadLibrary, PathIsUsedAsItIs) {
  EXPECT_NE(LoadLibraryA(STORELIFT_LIBDIR "/libCorvane.so"), nullptr);
}

TEST(LoadLibrary, MissingModuleGivesModuleNotFound) {
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA("StoreliftNoSuchModule"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(LoadLibrary, ThreadNotificationsNeedAModule) {
  EXPECT_EQ(DisableThreadLibraryCalls(LoadLibraryA("Corvane")), TRUE);
  SetLastError(0);
  EXPECT_EQ(DisableThreadLibraryCalls(nullptr), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(LastError, BelongsToEachThread) {
  SetLastError(ERROR_MOD_NOT_FOUND);
  // Starts nonzero so that a fresh thread's ERROR_SUCCESS (0) differs from a value never written.
  DWORD seenInOtherThread = 1;
  std::thread other([&] {
    seenInOtherThread = GetLastError();
    SetLastError(ERROR_INVALID_HANDLE);
  });
  other.join();
  EXPECT_EQ(seenInOtherThread, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(HeapInformation, TerminationOnCorruptionTakesNoData) {
  const HANDLE heap = GetProcessHeap();
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(heap, GetProcessHeap());
  EXPECT_EQ(HeapSetInformation(heap, HeapEnableTerminationOnCorruption, nullptr, 0), TRUE);

  int data = 0;
  SetLastError(0);
  EXPECT_EQ(HeapSetInformation(heap, HeapEnableTerminationOnCorruption, &data, sizeof data), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(0);
  // A stack address stands in for a handle that isn't the process heap.
  EXPECT_EQ(HeapSetInformation(&data, HeapEnableTerminationOnCorruption, nullptr, 0), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(0);
  EXPECT_EQ(HeapSetInformation(heap, HeapCompatibilityInformation, nullptr, 0), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST(HeapInformationDeathTest, CorruptedHeapEndsTheProcess) {
  // The threadsafe style re-executes the test binary for the child instead of continuing from a
  // bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        HeapSetInformation(GetProcessHeap(), HeapEnableTerminationOnCorruption, nullptr, 0);
        // Hide the pointer from the optimiser so the second free happens.
        void* volatile block = malloc(64);
        free(block);
        free(block);
      },
      "");
}
}  // namespace
}  // namespace win32_test
