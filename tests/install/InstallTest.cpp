#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "InstalledTree.h"
#include "support/ChildProcess.h"
#include "support/CorvaneFixtures.h"
#include "support/TempDir.h"

namespace {

using install_testing::findProgram;
using install_testing::InstalledTree;
using install_testing::isolatedEnvironment;
using testing_support::createAdminDatabase;
using testing_support::linesOf;
using testing_support::listTree;
using testing_support::makeDirectories;
using testing_support::ProcessOptions;
using testing_support::readFile;
using testing_support::runProcess;
using testing_support::TestDatabase;
using testing_support::writeFile;

std::string requireProgram(const std::string& name, const std::string& package) {
  const std::string path = findProgram(name);
  EXPECT_FALSE(path.empty()) << name << " is missing; install the Debian package " << package;
  return path;
}

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

// The value of the first "key=" line of a unit file, or "" without one.
std::string unitSetting(const std::string& unit, const std::string& key) {
  for (const std::string& line : linesOf(unit)) {
    if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
  }
  return "";
}

const std::vector<std::string> kToolLibraries = {"libstorelift.so", "libCorvane.so", "libWbBase.so",
                                                 "libJrn.so", "libWin32.so"};

TEST(InstallTest, PutsEveryFileWhereLinuxLooksForIt) {
  const InstalledTree tree;
  EXPECT_TRUE(isExecutableFile(tree.launcher())) << tree.launcher();
  for (const std::string& library : kToolLibraries) {
    EXPECT_TRUE(testing_support::pathExists(tree.libraryDirectory() + "/" + library)) << library;
  }
  EXPECT_EQ(readFile(tree.manualPage()), readFile(STORELIFT_SOURCE_DIR "/man/storelift.1"));
  // The unit is made at install time, so it names the launcher of the
  // prefix it went to, not the prefix the build was configured with.
  const std::string unit = readFile(tree.userUnit());
  EXPECT_EQ(unitSetting(unit, "ExecStart"), tree.launcher());
  EXPECT_EQ(unit.find('@'), std::string::npos) << "an unfilled placeholder:\n" << unit;
}

// The launcher finds its library next to itself, and that library finds the
// others beside it: a moved tree still runs, and nothing of the build tree
// is loaded.
TEST(InstallTest, InstalledLauncherUpgradesAStoreFromItsOwnTreeWhereverThatIs) {
  InstalledTree tree;
  const std::string scratch = tree.scratch("run");
  const std::string store = scratch + "/store";
  makeDirectories(store);
  writeFile(store + "/data.version", "86");
  createAdminDatabase(store + "/admin.syncdb",
                      {{"com.vantrel.mail", {{"com.vantrel.contacts", 1}}, 1},
                       {"com.palimo.calendar", {{"com.vantrel.calendars", 1}}, 2}});
  tree.relocate();

  ProcessOptions options;
  options.environment = isolatedEnvironment(scratch);
  options.environment["LD_DEBUG"] = "libs";
  const auto result = runProcess({tree.launcher(), "-DataDirectory", store}, options);
  ASSERT_EQ(result.exitStatus, 0) << result.err;

  EXPECT_EQ(readFile(store + "/data.version"), "88");
  TestDatabase database(store + "/admin.syncdb", false);
  EXPECT_EQ(database.rows("SELECT client_id FROM clients ORDER BY rowid"),
            (std::vector<std::vector<std::string>>{{"com.vantrel.mail"}}));

  for (const std::string& library : kToolLibraries) {
    std::vector<std::string> loaded;
    for (const std::string& line : linesOf(result.err)) {
      const auto at = line.find("calling init: ");
      if (at == std::string::npos || !line.ends_with("/" + library)) continue;
      loaded.push_back(std::filesystem::path(line.substr(at + 14)).lexically_normal().string());
    }
    EXPECT_EQ(loaded, std::vector<std::string>{tree.libraryDirectory() + "/" + library}) << library;
  }
}

TEST(InstallTest, HelpAndVersionFollowTheGnuConventionsAndTouchNothing) {
  const InstalledTree tree;
  const std::string scratch = tree.scratch("run");
  const std::string store = scratch + "/data/Corvane";
  makeDirectories(store);
  writeFile(store + "/data.version", "42");
  const auto before = listTree(scratch);
  ProcessOptions options;
  options.environment = isolatedEnvironment(scratch);

  const auto version = runProcess({tree.launcher(), "--version"}, options);
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.err, "");
  ASSERT_FALSE(linesOf(version.out).empty());
  EXPECT_EQ(linesOf(version.out).front(), "storelift " STORELIFT_PROJECT_VERSION);

  for (const std::string word : {"--help", "-help", "-h"}) {
    SCOPED_TRACE(word);
    const auto help = runProcess({tree.launcher(), word}, options);
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.err, "");
    const auto text = linesOf(help.out);
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(text.front().starts_with("Usage: storelift")) << text.front();
    for (const char* option : {"-DataDirectory", "-WhackNot", "-TestWhack",
                               "-AllowIncrementalUpdates", "--help", "--version"}) {
      EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    EXPECT_NE(text.back().find("storelift(1)"), std::string::npos) << text.back();
  }

  EXPECT_EQ(listTree(scratch), before);
  EXPECT_EQ(readFile(store + "/data.version"), "42");
}

TEST(InstallTest, ManualPageRendersWithoutWarningsAndIsFoundByName) {
  const InstalledTree tree;
  const std::string man = requireProgram("man", "man-db");
  const std::string groff = requireProgram("groff", "groff-base");
  ASSERT_FALSE(man.empty() || groff.empty());
  ProcessOptions options;
  options.environment = isolatedEnvironment(tree.scratch("run"));
  options.environment["MANWIDTH"] = "80";
  options.environment["MANPATH"] = tree.manualDirectory();

  const auto rendered = runProcess({man, "--warnings", "-l", tree.manualPage()}, options);
  EXPECT_EQ(rendered.exitStatus, 0);
  EXPECT_EQ(rendered.err, "");
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS",
                              "ENVIRONMENT", "FILES", "SEE ALSO"}) {
    EXPECT_NE(rendered.out.find("\n" + std::string(section) + "\n"), std::string::npos) << section;
  }

  const auto strict = runProcess({groff, "-t", "-ww", "-man", "-z", tree.manualPage()}, options);
  EXPECT_EQ(strict.exitStatus, 0);
  EXPECT_EQ(strict.err, "");

  const auto found = runProcess({man, "-w", "storelift"}, options);
  EXPECT_EQ(found.exitStatus, 0) << found.err;
  EXPECT_EQ(found.out, tree.manualPage() + "\n");

  // The page and --version must not drift apart.
  EXPECT_NE(readFile(tree.manualPage()).find("\"storelift " STORELIFT_PROJECT_VERSION "\""),
            std::string::npos);
}

TEST(InstallTest, SystemdAcceptsTheInstalledUserUnit) {
  const InstalledTree tree;
  const std::string analyze = requireProgram("systemd-analyze", "systemd");
  ASSERT_FALSE(analyze.empty());
  const std::string scratch = tree.scratch("run");
  const std::string runtime = scratch + "/runtime";
  makeDirectories(runtime);
  ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
  ProcessOptions options;
  options.environment = isolatedEnvironment(scratch);
  options.environment["XDG_RUNTIME_DIR"] = runtime;
  // Documentation=man:storelift(1) is checked too, against the installed page.
  options.environment["MANPATH"] = tree.manualDirectory();

  const auto verified = runProcess({analyze, "verify", "--user", tree.userUnit()}, options);
  EXPECT_EQ(verified.exitStatus, 0) << verified.out << verified.err;
  EXPECT_EQ(verified.out + verified.err, "");

  // The sync server may start only once the upgrade has ended, which a
  // oneshot service ordered before it guarantees.
  const std::string unit = readFile(tree.userUnit());
  EXPECT_EQ(unitSetting(unit, "Type"), "oneshot");
  EXPECT_NE(unitSetting(unit, "Before").find("quarnel.service"), std::string::npos);
  EXPECT_NE(unitSetting(unit, "WantedBy"), "");

  // Shows that the verification looks at the launcher path at all.
  std::string broken = unit;
  broken.replace(broken.find(tree.launcher()), tree.launcher().size(),
                 tree.prefix() + "/bin/missing");
  const std::string brokenUnit = scratch + "/storelift.service";
  writeFile(brokenUnit, broken);
  const auto refused = runProcess({analyze, "verify", "--user", brokenUnit}, options);
  EXPECT_NE(refused.exitStatus, 0);
  EXPECT_NE(refused.err.find("missing"), std::string::npos) << refused.err;
}

}  // namespace
