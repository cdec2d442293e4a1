/*
 * Checks the logging functions: the threshold and the silenced facilities read from the
 * environment, and the line that _KVRLog sends to standard error and to the log in the default
 * data directory. The file tests point XDG_DATA_HOME at a temporary directory and vary what stands
 * in place of the store or the log: nothing, something owned by another account, a link or a FIFO.
 * In those cases the line must not end up there.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <sstream>

#include "base/WbUniqueFd.h"
#include "corvane/KVRLog.h"
#include "support/CorvaneFixtures.h"
#include "support/StderrCapture.h"
#include "support/TempDir.h"
#include "support/Watchdog.h"

using namespace testing_support;

namespace corvane_test {
namespace {

struct LevelCase {
  const char* label;
  // No value means that the variable is unset, which is a separate case from an empty string.
  std::optional<std::string> variable;
  int level;
};

// GoogleTest finds this overload through the argument's namespace and prints the label in place of
// the raw bytes.
void PrintTo(const LevelCase& c, std::ostream* out) { *out << c.label; }

class LogLevelFromEnvironment : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LogLevelFromEnvironment, InitialisesTheThreshold) {
  ScopedEnvironment environment({{"CORVANE_LOG_LEVEL", GetParam().variable}});
  const int saved = _KVRLogLevel;
  // None of the cases expects 99, so an initialisation that left the threshold alone would fail in
  // each of them.
  _KVRLogLevel = 99;
  KVRInitializeLogging(1);
  EXPECT_EQ(_KVRLogLevel, GetParam().level);
  // The threshold is a global that later tests in the process share. The check above is an EXPECT,
  // which does not leave the function, so this line is reached even when it fails.
  _KVRLogLevel = saved;
}

// A value counts when the whole of it is a number in range: "2x" is not read as 2, and a number
// too large for long gives the default 3 and not a clamped maximum.
INSTANTIATE_TEST_SUITE_P(Values, LogLevelFromEnvironment,
                         ::testing::Values(LevelCase{"Unset", std::nullopt, 3},
                                           LevelCase{"Zero", "0", 0}, LevelCase{"Four", "4", 4},
                                           LevelCase{"MinusOne", "-1", -1},
                                           LevelCase{"Empty", "", 3},
                                           LevelCase{"Letters", "abc", 3},
                                           LevelCase{"TrailingLetter", "2x", 3},
                                           LevelCase{"BeyondLong", "99999999999999999999", 3}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(LogTest, QuietListSilencesTheNamedFacilitiesOnly) {
  // The blank after the comma is not part of the name. Names are compared whole and by case, so
  // "storelift" and the shorter "Store" are still logged.
  ScopedEnvironment environment({{"CORVANE_LOG_QUIET", "Sync, Storelift"}});
  EXPECT_FALSE(_KVRShouldLog("Storelift"));
  EXPECT_FALSE(_KVRShouldLog("Sync"));
  EXPECT_TRUE(_KVRShouldLog("storelift"));
  EXPECT_TRUE(_KVRShouldLog("Store"));
  // The answer changes within one process, so the list cannot have been remembered from the first
  // call.
  environment.set("CORVANE_LOG_QUIET", std::nullopt);
  EXPECT_TRUE(_KVRShouldLog("Storelift"));
}

// "YYYY-MM-DDTHH:MM:SS", optional fraction, then "Z".
bool isUtcTimestamp(std::string_view text) {
  // In the shape a 'd' stands for a digit and other characters for themselves.
  const std::string_view shape = "dddd-dd-ddTdd:dd:dd";
  // The shape has 19 characters, so 20 with the 'Z' is the least. The size test comes first, which
  // keeps back() and the indexing below within the text.
  if (text.size() < shape.size() + 1 || text.back() != 'Z') return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    // Without the cast a negative char would be passed to isdigit, which is undefined.
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return false;
  }
  // Takes what lies between the seconds and the 'Z'. A text of 23 characters leaves 23 - 19 - 1 =
  // 3, for instance ".25"; a lone dot is refused below.
  std::string_view fraction = text.substr(shape.size(), text.size() - shape.size() - 1);
  if (fraction.empty()) return true;
  if (fraction.front() != '.' || fraction.size() == 1) return false;
  for (const char c : fraction.substr(1)) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// A default data directory under a temporary XDG_DATA_HOME.
class LogFileTest : public ::testing::Test {
 protected:
  std::string store() const { return dir_ / "Corvane"; }
  std::string logFile() const { return store() + "/corvane.log"; }

  std::string logAndCaptureStderr() {
    StderrCapture capture;
    _KVRLog("Storelift", 3, "moved %@ in %ld steps", WbString("store"), 2L);
    return capture.text();
  }

  // Declared before the environment, which takes its path during construction.
  TempDir dir_;
  ScopedEnvironment environment_{{{"XDG_DATA_HOME", dir_.path()}}};
};

TEST_F(LogFileTest, LineGoesToStandardErrorAndToTheStoresLog) {
  makeDirectories(store());
  const std::string expected =
      "Storelift[" + std::to_string(::getpid()) + "] 3: moved store in 2 steps\n";
  EXPECT_EQ(logAndCaptureStderr(), expected);
  // The second call shows that the log is appended to and not overwritten, hence two entries
  // below.
  logAndCaptureStderr();
  std::istringstream logged(readFile(logFile()));
  int entries = 0;
  for (std::string entry; std::getline(logged, entry); ++entries) {
    // An entry in the file is a timestamp, one space and the same text that went to standard
    // error.
    const auto space = entry.find(' ');
    ASSERT_NE(space, std::string::npos) << entry;
    EXPECT_TRUE(isUtcTimestamp(entry.substr(0, space))) << entry;
    EXPECT_EQ(entry.substr(space + 1) + "\n", expected);
  }
  EXPECT_EQ(entries, 2);
}

TEST_F(LogFileTest, MissingStoreIsNeverCreated) {
  EXPECT_FALSE(logAndCaptureStderr().empty());
  EXPECT_TRUE(listDirectory(dir_.path()).empty());
}

TEST_F(LogFileTest, StoreOfAnotherAccountIsNotWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the store away";
  makeDirectories(store());
  ASSERT_EQ(::chown(store().c_str(), 65534, 65534), 0);
  EXPECT_FALSE(logAndCaptureStderr().empty());
  // Root could write here whatever the permissions say, so an empty directory shows that the owner
  // itself was checked.
  EXPECT_TRUE(listDirectory(store()).empty());
}

TEST_F(LogFileTest, LinkInPlaceOfTheLogIsNotFollowed) {
  makeDirectories(store());
  writeFile(dir_ / "target", "");
  // The target exists and is writable, so an ordinary open through the link would succeed and put
  // the line there.
  ASSERT_EQ(::symlink((dir_ / "target").c_str(), logFile().c_str()), 0);
  logAndCaptureStderr();
  EXPECT_EQ(readFile(dir_ / "target"), "");
}

// A FIFO in place of the log blocked every run that logs, and one with a
// reader took the lines: only a regular file of our own is written.
TEST_F(LogFileTest, FifoInPlaceOfTheLogIsLeftAlone) {
  makeDirectories(store());
  ASSERT_EQ(::mkfifo(logFile().c_str(), 0600), 0);
  {
    // Opening a FIFO for writing waits until a reader comes, so a logger that did so would hang
    // here without the watchdog.
    const Watchdog watchdog(60);
    EXPECT_FALSE(logAndCaptureStderr().empty());
  }
  // With a reader present an open for writing no longer blocks, so this covers the case in which
  // the line would quietly be taken. O_NONBLOCK lets the reader open without a writer.
  const wb::UniqueFd reader(::open(logFile().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader);
  EXPECT_FALSE(logAndCaptureStderr().empty());
  char byte = 0;
  // End of file or nothing yet: either way no line is waiting in it.
  EXPECT_LE(::read(reader.get(), &byte, 1), 0) << "the line went into the FIFO";
  struct stat info {};
  // The FIFO must also still be there, and not replaced by a regular file.
  ASSERT_EQ(::lstat(logFile().c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(LogFileTest, LogOfAnotherAccountInOurStoreIsNotWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the log away";
  makeDirectories(store());
  writeFile(logFile(), "theirs\n");
  // Here the store is our own and the log alone is not, so a check of the directory's owner would
  // not be enough.
  ASSERT_EQ(::chown(logFile().c_str(), 65534, 65534), 0);
  EXPECT_FALSE(logAndCaptureStderr().empty());
  EXPECT_EQ(readFile(logFile()), "theirs\n");
}

}  // namespace
}  // namespace corvane_test
