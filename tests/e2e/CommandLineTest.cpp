// The command line and the checks before any work, through the launcher.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Sandbox.h"
#include "StoreFixture.h"
#include "support/CurrentVersion.h"
#include "support/SyslogSink.h"

namespace e2e_test {
namespace {

using testing_support::kCurrentVersion;

using testing_support::pathExists;
using testing_support::readAdminDatabase;
using testing_support::readFile;
using testing_support::writeFile;

// Runs a test against a store in the sandbox's default data directory, the one a run falls back to
// when its words name no other. Comparing snapshots of it then shows whether a run went there by
// mistake.
class CommandLine : public ::testing::Test {
 protected:
  // Version 30 is not the current one, so a run that did reach this store would have work to do
  // and the snapshot would differ. A store already at the current version could hide such a run.
  void SetUp() override {
    writeStore(store, "30");
    before = snapshot(store);
  }
  Sandbox sandbox;
  // Initialised from sandbox, so it has to stay declared after it.
  const std::string store = sandbox.dataDirectory();
  // The store as the runs under test find it. A test that changes the store itself takes this
  // again, or its own change would count as the run's.
  std::vector<std::string> before;
};

TEST_F(CommandLine, HelpPrintsUsageAndTouchesNothing) {
  const std::string missing = sandbox.path("missing");
  // The first list spells out its type because the braced ones after it give the compiler nothing
  // to deduce the element type from.
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--help"},
                                                    {"-help"},
                                                    {"-h"},
                                                    {"-WhackNot", "-h", "-TestWhack"},
                                                    {"-DataDirectory", missing, "--help"}}) {
    const auto result = sandbox.run(arguments);
    EXPECT_EQ(result.exitStatus, 0) << arguments[0];
    EXPECT_TRUE(result.out.starts_with("Usage: storelift [OPTION]...\n")) << result.out;
    EXPECT_NE(result.out.find("-DataDirectory DIR"), std::string::npos);
    EXPECT_NE(result.out.find("storelift(1)"), std::string::npos);
    // Help is a normal answer on standard output, so even a log line on standard error would fail
    // here.
    EXPECT_EQ(result.err, "");
  }
  EXPECT_EQ(snapshot(store), before);
  // An ordinary run creates a missing data directory. Its absence shows that --help took effect
  // before the directory named ahead of it was used.
  EXPECT_FALSE(pathExists(missing));
}

TEST_F(CommandLine, VersionPrintsTheVersionAndTouchesNothing) {
  const auto result = sandbox.run({"--version"});
  EXPECT_EQ(result.exitStatus, 0);
  const auto lines = testing_support::linesOf(result.out);
  // Has to stop the test on failure, since the lines are indexed up to 4 below.
  ASSERT_EQ(lines.size(), 5u) << result.out;
  ASSERT_TRUE(lines[0].starts_with("storelift ")) << result.out;
  // 10 is the length of "storelift " with its space, so "storelift 1.2" would leave "1.2".
  const std::string version = lines[0].substr(10);
  EXPECT_FALSE(version.empty());
  // The search also finds nothing in an empty string, which is why emptiness is checked
  // separately.
  EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << version;
  // The holder the package's copyright file names, and the licence of
  // LICENSE, as GNU tools give them.
  const std::string copyright = readFile(STORELIFT_SOURCE_DIR "/cmake/debian/copyright");
  // The newline in front ties the match to the start of a line, and 12 is the length of the whole
  // search text, newline and trailing space included. What follows is cut at its first newline,
  // leaving the holder alone.
  const std::string holder = copyright.substr(copyright.find("\nCopyright: ") + 12);
  EXPECT_EQ(lines[1], "Copyright (C) " + holder.substr(0, holder.find('\n')) + ".");
  EXPECT_NE(readFile(STORELIFT_SOURCE_DIR "/LICENSE").find("Apache License\n"), std::string::npos);
  EXPECT_EQ(lines[2],
            "License Apache-2.0: Apache License, Version 2.0 "
            "<https://www.apache.org/licenses/LICENSE-2.0>.");
  EXPECT_EQ(lines[3], "This is free software: you are free to change and redistribute it.");
  EXPECT_EQ(lines[4], "There is NO WARRANTY, to the extent permitted by law.");
  EXPECT_EQ(snapshot(store), before);
}

TEST_F(CommandLine, TheWordAfterDataDirectoryIsAlwaysItsValue) {
  // Both name directories in the working directory; neither is an option.
  for (const std::string value : {"--help", "-WhackNot"}) {
    // Taken as options, --help would print usage and -WhackNot would hold back the reset that
    // writes data.version. The empty output and the version file rule out both readings.
    const auto result = sandbox.run({"-DataDirectory", value});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(readFile(sandbox.path(value) + "/data.version"), kCurrentVersion);
  }
  EXPECT_EQ(snapshot(store), before);
}

TEST_F(CommandLine, TheLastDataDirectoryWins) {
  const std::string first = sandbox.path("first");
  const std::string second = sandbox.path("second");
  EXPECT_EQ(sandbox.run({"-DataDirectory", first, "-DataDirectory", second}).exitStatus, 0);
  // The overridden directory is not even created, so the choice is settled before a run makes or
  // locks anything.
  EXPECT_FALSE(pathExists(first));
  EXPECT_EQ(readFile(second + "/data.version"), kCurrentVersion);
}

// Runs two sandboxes with identical unversioned stores, one without words and one with them, and
// compares the results. The plain run has to succeed as well, or two equal failures would pass as
// a match.
TEST(CommandLineRun, UnknownWordsAndAllowIncrementalUpdatesChangeNothingAboutTheRun) {
  Sandbox plain;
  Sandbox withWords;
  writeStore(plain.dataDirectory(), std::nullopt);
  writeStore(withWords.dataDirectory(), std::nullopt);
  const auto expected = plain.run({});
  const auto result = withWords.run(
      {"-AllowIncrementalUpdates", "-Frobnicate", "value", "-NSDebugMode=YES", "-Last"});
  EXPECT_EQ(expected.exitStatus, 0);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "");
  // These two files are left out of the comparison of snapshots. The database is compared by the
  // clients read from it instead.
  const std::vector<std::string> variable{"corvane.log", "admin.syncdb"};
  EXPECT_EQ(without(snapshot(withWords.dataDirectory()), variable),
            without(snapshot(plain.dataDirectory()), variable));
  EXPECT_EQ(readAdminDatabase(withWords.dataDirectory() + "/admin.syncdb").clients,
            readAdminDatabase(plain.dataDirectory() + "/admin.syncdb").clients);
}

TEST_F(CommandLine, AStoreOfAnotherAccountIsLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving the store to another account needs root";
  ASSERT_EQ(::chown(store.c_str(), 65534, 65534), 0);
  // Taken after the change of owner, so that the comparison starts from what the runs find.
  before = snapshot(store);
  const passwd* entry = ::getpwuid(65534);
  // The message names the owner by account name, and the expected text falls back to the number
  // where the system has no entry for it. The name is copied at once because getpwuid may reuse
  // its storage.
  const std::string owner = entry ? entry->pw_name : "65534";
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"-TestWhack"}, {"-DataDirectory", store}}) {
    const auto result = sandbox.run(arguments);
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_EQ(linesContaining(result.err, "4: Corvane backing store directory " + store +
                                              " owned by an incorrect user: " + owner)
                  .size(),
              1u)
        << result.err;
    EXPECT_EQ(snapshot(store), before);
  }
  // A crash sentinel found there is not acted on either.
  writeFile(store + "/storeliftCrashSentinel", "");
  before = snapshot(store);
  // On a store of one's own, a sentinel leads to a rebuild and status 0. Status 1 with an
  // unchanged snapshot shows that the owner is checked before the sentinel is acted on.
  EXPECT_EQ(sandbox.run({}).exitStatus, 1);
  EXPECT_EQ(snapshot(store), before);
  // Nor through a link of one's own that leads to it.
  const std::string link = sandbox.path("link-to-foreign-store");
  // The link belongs to the account running the test and its target does not, so a check of the
  // link's own owner would let the run through. The message names the path as given, not the
  // target.
  ASSERT_EQ(::symlink(store.c_str(), link.c_str()), 0);
  const auto throughLink = sandbox.run({"-DataDirectory", link});
  EXPECT_EQ(throughLink.exitStatus, 1) << throughLink.err;
  EXPECT_EQ(linesContaining(throughLink.err, "4: Corvane backing store directory " + link +
                                                 " owned by an incorrect user: " + owner)
                .size(),
            1u)
      << throughLink.err;
  EXPECT_EQ(snapshot(store), before);
}

TEST_F(CommandLine, ADirectoryThatIsNotAStoreIsNeverEmptied) {
  const std::string home = sandbox.path("home");
  testing_support::makeDirectories(home + "/Documents");
  testing_support::makeDirectories(home + "/photos");
  writeFile(home + "/.profile", "profile");
  writeFile(home + "/.bashrc", "bashrc");
  writeFile(home + "/notes.txt", "notes");
  writeFile(home + "/Documents/thesis.txt", "years of work");
  // Named like a store's own entry, but not where a store keeps it.
  writeFile(home + "/Documents/TFSM", "Documents/TFSM");
  writeFile(home + "/photos/cat.jpg", "photos/cat.jpg");
  ASSERT_EQ(::symlink("photos", (home + "/link").c_str()), 0);
  // Set far back, so that even an entry made and removed again within one
  // tick of the clock shows in the directory's own times.
  const timespec past[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, home.c_str(), past, 0), 0);
  struct stat homeTimes {};
  // Read after utimensat, because that call sets the change time to the present. Only the
  // modification time is really in the past.
  ASSERT_EQ(::stat(home.c_str(), &homeTimes), 0);
  const auto homeBefore = snapshot(home);
  // The modification time was set back to 2001, so whole seconds reveal a new write. The change
  // time is recent, so its nanoseconds matter too. Access time is left out, since listing the
  // directory for the snapshot may move it.
  const auto expectHomeUntouched = [&](const char* after) {
    SCOPED_TRACE(after);
    EXPECT_EQ(snapshot(home), homeBefore);
    struct stat now {};
    ASSERT_EQ(::stat(home.c_str(), &now), 0);
    EXPECT_EQ(now.st_mtim.tv_sec, homeTimes.st_mtim.tv_sec);
    EXPECT_EQ(now.st_ctim.tv_sec, homeTimes.st_ctim.tv_sec);
    EXPECT_EQ(now.st_ctim.tv_nsec, homeTimes.st_ctim.tv_nsec);
  };
  const std::string refusal =
      "refusing to wipe " + home + ": it does not look like a Corvane data directory";
  const std::string unableToReset = "4: Unable to reset corvane data directory because " + refusal;
  const auto reset = sandbox.run({"-DataDirectory", home});
  EXPECT_EQ(reset.exitStatus, 1) << reset.err;
  // The directory has no data.version, which the message gives as version -1.
  EXPECT_EQ(
      linesContaining(reset.err, "from version -1 to version " + kCurrentVersion + ": " + refusal)
          .size(),
      1u)
      << reset.err;
  expectHomeUntouched("the reset");
  // The test wipe is refused the same way, and leaves no sentinel that
  // would send every later run down the crash path: the run after it is
  // the same refused reset.
  for (int run = 0; run < 2; ++run) {
    const auto testWipe = sandbox.run({"-DataDirectory", home, "-TestWhack"});
    EXPECT_EQ(testWipe.exitStatus, 1) << testWipe.err;
    EXPECT_EQ(linesContaining(testWipe.err, unableToReset).size(), 1u) << testWipe.err;
    expectHomeUntouched("a test wipe");
  }
  const auto later = sandbox.run({"-DataDirectory", home});
  EXPECT_EQ(later.exitStatus, 1) << later.err;
  // This message would mean that a test wipe had left its sentinel behind.
  EXPECT_TRUE(linesContaining(later.err, "Forcing fresh installation").empty()) << later.err;
  EXPECT_EQ(
      linesContaining(later.err, "from version -1 to version " + kCurrentVersion + ": " + refusal)
          .size(),
      1u)
      << later.err;
  expectHomeUntouched("the run after the test wipes");
}

TEST_F(CommandLine, StrayTemporariesOfKilledWritesAreCleanedUp) {
  // At the current version no reset is due, so the temporaries can't have vanished as part of one.
  writeFile(store + "/data.version", kCurrentVersion);
  writeFile(store + "/.data.version.tmp-4242-0", "8");
  writeFile(store + "/.conflict.count.tmp-17-3", "");
  // Names ending in two numbers, such as tmp-4242-0, are removed. This one ends in a letter and
  // has to survive.
  writeFile(store + "/.data.version.tmp-x", "not one of ours");
  const auto result = sandbox.run({});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_FALSE(pathExists(store + "/.data.version.tmp-4242-0"));
  EXPECT_FALSE(pathExists(store + "/.conflict.count.tmp-17-3"));
  EXPECT_TRUE(pathExists(store + "/.data.version.tmp-x"));
  EXPECT_EQ(readFile(store + "/data.version"), kCurrentVersion);
}

// Words that would send the run to the default store, or to no store at
// all, are a person's typing mistakes: one line on standard error and 2,
// before anything is locked, created or logged, the system log included.
TEST_F(CommandLine, UsageErrorsEndTheRunBeforeAnythingIsTouched) {
  testing_support::SyslogSink journal;
  sandbox.options.environment["JRN_SOCKET"] = journal.path();
  const std::string elsewhere = sandbox.path("elsewhere");
  // The lists cover unknown short words, a bare path, misspelt options and missing or empty
  // values. The last one shows that an empty value is an error even when a good -DataDirectory
  // follows, although the last directory otherwise wins.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-n"},
        {"-v"},
        {"-q"},
        {elsewhere},
        {"-DataDirectory=" + elsewhere},
        {"-datadirectory", elsewhere},
        {"--Data-Directory", elsewhere},
        {"-dry-run"},
        {"-WhackNot", "--", elsewhere},
        {"-DataDirectory"},
        {"--data-directory"},
        {"-DataDirectory", ""},
        {"--data-directory="},
        {"-WhackNot", "-DataDirectory", "", "-DataDirectory", elsewhere}}) {
    const auto result = sandbox.run(arguments);
    const std::string words = arguments[0] + (arguments.size() > 1 ? " " + arguments[1] : "");
    EXPECT_EQ(result.exitStatus, 2) << words;
    EXPECT_EQ(result.out, "") << words;
    const auto lines = testing_support::linesOf(result.err);
    ASSERT_EQ(lines.size(), 1u) << words << ": " << result.err;
    EXPECT_TRUE(lines[0].starts_with("storelift: ")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" (see 'storelift --help')")) << lines[0];
    // Looked at after each run, so that a stray message is reported with the words that caused it.
    EXPECT_TRUE(journal.take().empty()) << words;
  }
  EXPECT_EQ(snapshot(store), before);
  EXPECT_FALSE(pathExists(elsewhere));
}

// An argument that cannot be converted (bytes that are not UTF-8) is still
// the argument conversion's failure: the host's report and 255.
TEST_F(CommandLine, AnArgumentThatCannotBeConvertedIsAHostFailure) {
  testing_support::SyslogSink journal;
  sandbox.options.environment["JRN_SOCKET"] = journal.path();
  // The byte 0xff cannot occur in UTF-8. Status 255 sets this failure apart from a usage error, 2,
  // and a refused store, 1.
  const auto result = sandbox.run({"-DataDirectory", sandbox.path("\xff")});
  EXPECT_EQ(result.exitStatus, 255);
  const auto messages = journal.take();
  ASSERT_EQ(messages.size(), 1u);
  // "<13>Mmm dd hh:mm:ss YSLog[pid]: text"
  EXPECT_TRUE(messages[0].starts_with("<13>")) << messages[0];
  // "<13>" takes 4 characters and the time stamp 15, so the tag starts at 19. That holds only if a
  // one-digit day is padded to two characters.
  EXPECT_EQ(messages[0].find(" YSLog["), 19u) << messages[0];
  // The expected text stops before the argument itself, whose invalid bytes are not compared.
  EXPECT_NE(messages[0].find("hostMain caught an exception:\nname       : "
                             "WbInternalInconsistencyException\nreason     : could not "
                             "instantiate UTF-8 for "),
            std::string::npos)
      << messages[0];
  EXPECT_EQ(snapshot(store), before);
}

}  // namespace
}  // namespace e2e_test
