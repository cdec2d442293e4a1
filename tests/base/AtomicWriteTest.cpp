/*
 * Tests the atomic file write and the recognition of its temporaries. The contract is that a
 * target holds either its old or its new content, and that a write which returns, successful or
 * not, leaves no temporary behind. Threads, a killed child process and an unprivileged user put
 * that to the test under conditions a plain call would not meet. The name checks matter because a
 * clean-up deletes files on their answer alone.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/WbAtomicWrite.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace base_test {
namespace {

using testing_support::listDirectory;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

// Empty content is a valid write too: it leaves an empty file and does not count as a failure.
TEST(AtomicWrite, ReplacesTheContentWholeAndLeavesNoTemporary) {
  TempDir temp;
  const std::string target = temp / "data.version";
  EXPECT_TRUE(wb::writeFileAtomically(target, "85"));
  EXPECT_EQ(readFile(target), "85");
  EXPECT_TRUE(wb::writeFileAtomically(target, "88"));
  EXPECT_EQ(readFile(target), "88");
  EXPECT_TRUE(wb::writeFileAtomically(target, ""));
  EXPECT_EQ(readFile(target), "");
  EXPECT_EQ(listDirectory(temp.path()), std::vector<std::string>{"data.version"});
}

// A reader never sees a mixture or a truncated file, however the writes and
// reads interleave.
TEST(AtomicWrite, AReaderSeesTheOldOrTheNewContentNeverAMixture) {
  TempDir temp;
  const std::string target = temp / "big";
  // The two contents differ in both letter and length, so a truncated or mixed read equals neither
  // of them.
  const std::string first(256 * 1024, 'a');
  const std::string second(128 * 1024, 'b');
  ASSERT_TRUE(wb::writeFileAtomically(target, first));
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      const std::string seen = readFile(target);
      if (seen != first && seen != second) ++torn;
    }
  });
  // The target starts with the first content and i = 0 writes the second, so each write changes
  // what the reader can see.
  for (int i = 0; i < 100; ++i)
    ASSERT_TRUE(wb::writeFileAtomically(target, i % 2 ? first : second));
  done = true;
  // The reader is joined before the count is checked, so no read is still under way.
  reader.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(listDirectory(temp.path()), std::vector<std::string>{"big"});
}

TEST(AtomicWrite, ALinkAtTheTargetIsReplacedNotFollowed) {
  TempDir temp;
  writeFile(temp / "elsewhere", "untouched");
  std::filesystem::create_symlink(temp / "elsewhere", temp / "target");
  EXPECT_TRUE(wb::writeFileAtomically(temp / "target", "new"));
  EXPECT_FALSE(std::filesystem::is_symlink(temp / "target"));
  EXPECT_EQ(readFile(temp / "target"), "new");
  EXPECT_EQ(readFile(temp / "elsewhere"), "untouched");
}

// Two failures are covered: a directory stands at the target, and the target's parent does not
// exist.
TEST(AtomicWrite, AFailureAnswersFalseAndLeavesNoTemporary) {
  TempDir temp;
  std::filesystem::create_directory(temp / "occupied");
  EXPECT_FALSE(wb::writeFileAtomically(temp / "occupied", "x"));
  EXPECT_TRUE(std::filesystem::is_directory(temp / "occupied"));
  EXPECT_FALSE(wb::writeFileAtomically(temp / "missing/target", "x"));
  EXPECT_EQ(listDirectory(temp.path()), std::vector<std::string>{"occupied"});
}

// A writer killed in the middle of its write leaves the target as it was,
// and the only trace is a temporary that later runs can recognise.
TEST(AtomicWrite, AWriterKilledMidwayLeavesTheTargetAndARecognisableTemporary) {
  TempDir temp;
  const std::string target = temp / "data.version";
  writeFile(target, "85");
  const pid_t child = ::fork();
  if (child == 0) {
    // The write beyond the file-size limit raises SIGXFSZ, which kills.
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_DFL);
    // The child may write 4,096 bytes to a file but tries 1,048,576, so the signal arrives
    // partway. Should the write return instead, _exit ends the child without running the test's
    // destructors, which would remove the directory the parent still needs.
    wb::writeFileAtomically(target, std::string(1 << 20, 'x'));
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(readFile(target), "85");
  const auto names = listDirectory(temp.path());
  ASSERT_EQ(names.size(), 2u);
  // The temporary's exact name is not known beforehand, so it is whichever of the two entries is
  // not the target.
  const std::string& leftover = names[0] == "data.version" ? names[1] : names[0];
  EXPECT_TRUE(wb::isAtomicWriteTemporary(leftover)) << leftover;
}

// A temporary is a dot, a non-empty name, ".tmp-", digits, a dash and digits up to the end. In
// ".a.tmp-b.tmp-2-3" the last ".tmp-" counts, so the name before it may contain the marker itself.
TEST(AtomicWrite, RecognisesOnlyItsOwnTemporaryNames) {
  const struct {
    const char* name;
    bool temporary;
  } cases[] = {
      {".data.version.tmp-4242-0", true},
      {".x.tmp-1-17", true},
      {".a.tmp-b.tmp-2-3", true},
      {"data.version", false},
      {".tmp-1-2", false},
      {"data.version.tmp-1-2", false},
      {".x.tmp-12-", false},
      {".x.tmp--3", false},
      {".x.tmp-1a-2", false},
      {".x.tmp-1-2-3", false},
      {"", false},
  };
  for (const auto& item : cases) {
    EXPECT_EQ(wb::isAtomicWriteTemporary(item.name), item.temporary) << item.name;
  }
}

// Only temporaries that a write of the named file would make count as its
// own: a clean-up must not take somebody's ".notes.txt.tmp-1-2" for one.
TEST(AtomicWrite, TellsTheTemporariesOfOneTargetApart) {
  const struct {
    const char* name;
    const char* target;
    bool temporary;
  } cases[] = {
      {".data.version.tmp-4242-0", "data.version", true},
      {".data.version.tmp-4242-0", "conflict.count", false},
      {".notes.txt.tmp-42-7", "data.version", false},
      {".data.version.tmp-42-", "data.version", false},
      {".data.versionX.tmp-1-2", "data.version", false},
      {".data.version.tmp-1-2.tmp-3-4", "data.version", false},
  };
  for (const auto& item : cases) {
    EXPECT_EQ(wb::isAtomicWriteTemporaryOf(item.name, item.target), item.temporary)
        << item.name << " " << item.target;
  }
}

// A directory its owner may write and search but not read still takes the
// file: the write must not fail only because the directory cannot be opened
// for its fsync.
TEST(AtomicWrite, WritesIntoADirectoryItsOwnerCannotRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "a second account needs root";
  TempDir dir;
  const std::string store = dir / "store";
  testing_support::makeDirectories(store);
  writeFile(store + "/data.version", "30");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  testing_support::giveToUnprivilegedUser(store);
  testing_support::giveToUnprivilegedUser(store + "/data.version");
  // Mode 0300 leaves the owner write and search permission without read. The write runs as that
  // owner, because root would not be held back by the mode.
  ASSERT_EQ(::chmod(store.c_str(), 0300), 0);
  const std::string answer = testing_support::runAsUnprivilegedUser([&] {
    return std::string(wb::writeFileAtomically(store + "/data.version", "88") ? "written"
                                                                              : "failed");
  });
  ASSERT_EQ(::chmod(store.c_str(), 0700), 0);
  EXPECT_EQ(answer, "written");
  EXPECT_EQ(readFile(store + "/data.version"), "88");
  EXPECT_EQ(listDirectory(store), std::vector<std::string>{"data.version"});
}

}  // namespace
}  // namespace base_test
