/*
 * Installs the built project into temporary prefixes through InstalledTree, then judges the result
 * by running real programs on it: readelf, systemd-analyze, man, groff and the installed launcher
 * itself. One parameterized test takes a PrefixCase per kind of prefix and compares the tree's
 * layout, run paths and unit files with what the case expects. The remaining tests cover a refused
 * prefix, a relocated tree, the command line, the manual page and the unit's ties to the sync
 * server. Tests that need a finished install assert installed() before they look further, because
 * the constructor records a failed install instead of throwing. Runs of the launcher get
 * isolatedEnvironment(), while systemd checks get the tree's own userManagerEnvironment(), the one
 * the install ran in.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "InstalledTree.h"
#include "support/ChildProcess.h"
#include "support/CorvaneFixtures.h"
#include "support/CurrentVersion.h"
#include "support/TempDir.h"

namespace install_test {
namespace {

using testing_support::kCurrentVersion;

using testing_support::linesOf;
using testing_support::listDirectory;
using testing_support::listTree;
using testing_support::makeDirectories;
using testing_support::pathExists;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::readFile;
using testing_support::runProcess;
using testing_support::TestDatabase;
using testing_support::writeAdminDatabase;
using testing_support::writeFile;

// stat() follows symbolic links, so a link to an executable passes. The owner's execute bit alone
// decides, and a missing path simply answers false.
bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The base platform lives in libCorvane.so, and the tool library carries
// the system log client and the process services.
const std::vector<std::string> kToolLibraries = {"libCorvane.so", "libstorelift.so"};

// The directories of a binary's RUNPATH (or RPATH) entries.
std::vector<std::string> runpathOf(const std::string& binary) {
  // readelf -d prints such an entry as "Library runpath: [...]" or "Library rpath: [...]", and the
  // search text "path: [" matches both. A binary without either yields an empty vector.
  const auto dynamic = runProcess({requireProgram("readelf", "binutils"), "-d", binary});
  EXPECT_EQ(dynamic.exitStatus, 0) << dynamic.err;
  std::vector<std::string> directories;
  for (const std::string& line : linesOf(dynamic.out)) {
    const auto open = line.find("path: [");
    if (open == std::string::npos) continue;
    // The marker is 7 characters long, so the list starts at open + 7 and runs up to the last ']'
    // of the line.
    std::string list = line.substr(open + 7, line.rfind(']') - open - 7);
    // The bound is <= so that empty entries are kept. "$ORIGIN:/lib" (12 characters) gives
    // "$ORIGIN" for at = 0, then "/lib" for at = 8, and stops at 13. An empty list still gives one
    // "" entry, which tells an empty run path from an absent one.
    for (std::size_t at = 0; at <= list.size();) {
      const auto end = std::min(list.find(':', at), list.size());
      directories.push_back(list.substr(at, end - at));
      at = end + 1;
    }
  }
  return directories;
}

// Runs under the environment the install itself saw, so systemd and the install script agree on
// where the user's units are. Callers pass the verb and its operands; --user is put in front of
// them here.
ProcessResult systemdAnalyze(const InstalledTree& tree, const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {requireProgram("systemd-analyze", "systemd"), "--user"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  ProcessOptions options;
  options.environment = tree.userManagerEnvironment();
  return runProcess(command, options);
}

// One row of the prefix test. The unit directory is a function because the temporary paths exist
// only once the test has built its tree, long after the rows are created.
struct PrefixCase {
  std::string name;
  Prefix kind;
  std::vector<std::string> definitions;
  // Where the unit belongs, as the installed tree names it.
  std::function<std::string(const InstalledTree&)> unitDirectory;
  // Decides two expectations at once: whether systemd's search path holds the unit directory, and
  // whether the install output stays free of the "does not look in" warning.
  bool userManagerLooksThere;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PrefixCase. Without it a failure would show the parameter as raw bytes.
void PrintTo(const PrefixCase& c, std::ostream* out) { *out << c.name; }

class PrefixTest : public testing::TestWithParam<PrefixCase> {};

// Whatever the prefix, the tree is complete, keeps its libraries to itself,
// names neither the build tree nor the staging directory, and has its unit
// where the user manager looks, or says loudly that it could not.
TEST_P(PrefixTest, InstallsACompleteTreeWithItsUnitWhereTheUserManagerLooks) {
  const PrefixCase& c = GetParam();
  const InstalledTree tree(c.kind, c.definitions);
  // A failed install leaves nothing worth examining, so this is fatal while the checks below are
  // not, and one run can report several of them.
  ASSERT_TRUE(tree.installed()) << tree.output();

  EXPECT_TRUE(isExecutableFile(tree.launcher())) << tree.launcher();
  // Comparing whole listings also catches a stray extra file. The tool's libraries must not appear
  // next to the system's, where the linker would offer them to other programs.
  EXPECT_EQ(listDirectory(tree.publicLibraryDirectory()), std::vector<std::string>{"storelift"});
  EXPECT_EQ(listDirectory(tree.privateLibraryDirectory()), kToolLibraries);
  EXPECT_TRUE(pathExists(tree.manualPage())) << tree.manualPage();
  EXPECT_EQ(listDirectory(tree.documentDirectory()),
            (std::vector<std::string>{"changelog.gz", "copyright"}));
  EXPECT_EQ(listDirectory(tree.bashCompletionDirectory()), std::vector<std::string>{"storelift"});
  EXPECT_EQ(listDirectory(tree.zshCompletionDirectory()), std::vector<std::string>{"_storelift"});

  const std::string unitDirectory = c.unitDirectory(tree);
  // unitDirectory is the path as installed, while userUnit() is the path on disk, hence onDisk().
  // userUnit() is "" when the install reported no such file or more than one, so a duplicate fails
  // here too.
  EXPECT_EQ(tree.userUnit(), tree.onDisk(unitDirectory + "/storelift.service")) << tree.output();
  EXPECT_EQ(tree.serverDropIn(), tree.onDisk(unitDirectory + "/quarnel.service.d/storelift.conf"));
  // The path is compared without DESTDIR, since a staged package is searched for at its final
  // place.
  EXPECT_EQ(contains(userManagerSearchPath(tree.userManagerEnvironment()), unitDirectory),
            c.userManagerLooksThere)
      << unitDirectory;
  EXPECT_EQ(tree.output().find("does not look in") != std::string::npos, !c.userManagerLooksThere)
      << tree.output();

  // The launcher opens its library by its full path and searches nothing;
  // the libraries find each other beside themselves.
  EXPECT_EQ(runpathOf(tree.launcher()), std::vector<std::string>{}) << tree.launcher();
  // "$ORIGIN" is expanded by the dynamic loader to the directory of the library that carries it.
  // It must be the sole entry, or a build directory could be searched as well.
  for (const std::string& library : kToolLibraries) {
    const std::string binary = tree.privateLibraryDirectory() + "/" + library;
    EXPECT_EQ(runpathOf(binary), std::vector<std::string>{"$ORIGIN"}) << binary;
  }
  // onDisk("") is the bare DESTDIR, which is empty for an unstaged install. The guard below
  // matters because find("") returns 0 on any text, so the check would then fail for every such
  // tree.
  const std::string staging = tree.onDisk("");
  for (const std::string& file : {tree.userUnit(), tree.serverDropIn()}) {
    const std::string text = readFile(file);
    EXPECT_EQ(text.find(STORELIFT_BINARY_DIR), std::string::npos) << file << " names the build";
    if (!staging.empty()) {
      EXPECT_EQ(text.find(staging), std::string::npos) << file << " names the staging directory";
    }
  }

  // The staged unit names /usr/bin/storelift, which need not exist on this machine, so systemd
  // cannot verify it and the text is compared instead. unitSetting() returns the raw value, so the
  // quotes belong to the expected string.
  if (c.kind == Prefix::kSystem) {
    EXPECT_EQ(unitSetting(readFile(tree.userUnit()), "ExecStart"), "\"/usr/bin/storelift\"");
  } else {
    // systemd reads ExecStart= back into the launcher's path, or refuses the
    // unit: it checks the program exists.
    const auto verified = systemdAnalyze(tree, {"verify", tree.userUnit()});
    EXPECT_EQ(verified.exitStatus, 0) << verified.out << verified.err;
    // systemd-analyze can print warnings and still exit with 0, so silence is required as well.
    EXPECT_EQ(verified.out + verified.err, "");
  }
}

// Equals prefix() + "/share/systemd/user" for the two home prefixes, which have no DESTDIR.
std::string homeUnits(const InstalledTree& tree) {
  return tree.home() + "/.local/share/systemd/user";
}

// The last argument turns each row's name into the test's suffix, as in
// "Prefixes/PrefixTest.<test>/HomeDotLocal". GoogleTest needs those names to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Prefixes, PrefixTest,
    testing::Values(PrefixCase{"HomeDotLocal", Prefix::kHome, {}, homeUnits, true},
                    // "%h" is a specifier: an unescaped one would name another path.
                    PrefixCase{"HomeWithSpaceAndPercent", Prefix::kOddHome, {}, homeUnits, true},
                    PrefixCase{"SystemThroughDestdir",
                               Prefix::kSystem,
                               {},
                               [](const InstalledTree&) { return systemdUserUnitDirectory(); },
                               true},
                    PrefixCase{"OutsideTheHome",
                               Prefix::kElsewhere,
                               {},
                               [](const InstalledTree& tree) {
                                 // Asks for systemd's directory as if systemd lived under this
                                 // prefix. The result lies below the temporary prefix, where the
                                 // user manager does not search.
                                 return systemdUserUnitDirectory(tree.prefix());
                               },
                               false},
                    PrefixCase{"UnitDirectoryOverridden",
                               Prefix::kElsewhere,
                               {"STORELIFT_USER_UNIT_DIR=etc/systemd/user"},
                               [](const InstalledTree& tree) {
                                 // The definition is a relative path, and it is expected to land
                                 // below the prefix.
                                 return tree.prefix() + "/etc/systemd/user";
                               },
                               false}),
    [](const testing::TestParamInfo<PrefixCase>& info) { return info.param.name; });

// A unit systemd refuses would keep the sync server from starting at all,
// so such a prefix is refused before anything is copied.
TEST(InstallTest, RefusesAPrefixSystemdCannotRunTheLauncherFrom) {
  const InstalledTree tree(Prefix::kQuoted);
  EXPECT_FALSE(tree.installed());
  EXPECT_NE(tree.output().find("systemd cannot run a program whose path holds"), std::string::npos)
      << tree.output();
  // The constructor creates the scratch home but not the prefix, so an existing root would mean
  // the install had already begun to write.
  EXPECT_FALSE(pathExists(tree.root()));
}

// The launcher finds its library next to itself, and that library finds the
// others beside it: a moved tree still runs, and nothing of the build tree
// is loaded.
TEST(InstallTest, InstalledLauncherUpgradesAStoreFromItsOwnTreeWhereverThatIs) {
  InstalledTree tree;
  ASSERT_TRUE(tree.installed()) << tree.output();
  // scratch() lies beside the prefix, so the store stays put when relocate() moves the tree.
  const std::string scratch = tree.scratch("run");
  const std::string store = scratch + "/store";
  makeDirectories(store);
  writeFile(store + "/data.version", "86");
  writeAdminDatabase(store + "/admin.syncdb",
                     {.clients = {{"com.vantrel.mail", {{"com.vantrel.contacts", 1}}, 1},
                                  {"com.palimo.calendar", {{"com.vantrel.calendars", 1}}, 2}}});
  // Must come before launcher() is asked for: the path accessors are computed from the current
  // prefix, so from here on they name the moved tree.
  tree.relocate();

  ProcessOptions options;
  options.environment = isolatedEnvironment(scratch);
  // Makes glibc's loader report its library work on standard error. That is why this test reads
  // result.err instead of expecting it to be empty.
  options.environment["LD_DEBUG"] = "libs";
  const auto result = runProcess({tree.launcher(), "-DataDirectory", store}, options);
  ASSERT_EQ(result.exitStatus, 0) << result.err;

  EXPECT_EQ(readFile(store + "/data.version"), kCurrentVersion);
  TestDatabase database(store + "/admin.syncdb", false);
  // Two clients went in and one must be left, which shows that the run worked on the database and
  // not just on the version file.
  EXPECT_EQ(database.rows("SELECT client_id FROM clients ORDER BY rowid"),
            (std::vector<std::vector<std::string>>{{"com.vantrel.mail"}}));

  // The loader prints a "calling init: <path>" line for a library it initializes. Requiring
  // exactly one path per library, the one in the moved tree, rules out a second copy loaded from
  // elsewhere.
  for (const std::string& library : kToolLibraries) {
    std::vector<std::string> loaded;
    for (const std::string& line : linesOf(result.err)) {
      const auto at = line.find("calling init: ");
      if (at == std::string::npos || !line.ends_with("/" + library)) continue;
      // The marker is 14 characters long. A path reached through the launcher may hold "..", so
      // "/a/bin/../lib/x.so" becomes "/a/lib/x.so" before the comparison.
      loaded.push_back(std::filesystem::path(line.substr(at + 14)).lexically_normal().string());
    }
    EXPECT_EQ(loaded, std::vector<std::string>{tree.privateLibraryDirectory() + "/" + library})
        << library;
  }
}

TEST(InstallTest, HelpAndVersionFollowTheGnuConventionsAndTouchNothing) {
  const InstalledTree tree;
  ASSERT_TRUE(tree.installed()) << tree.output();
  const std::string scratch = tree.scratch("run");
  // Lies under the XDG_DATA_HOME that isolatedEnvironment() sets, so the runs below have a store
  // within reach that they must leave alone.
  const std::string store = scratch + "/data/Corvane";
  makeDirectories(store);
  writeFile(store + "/data.version", "42");
  // Taken after the fixtures are written and before the first run, so a difference at the end can
  // come only from the launcher.
  const auto before = listTree(scratch);
  ProcessOptions options;
  options.environment = isolatedEnvironment(scratch);

  const auto version = runProcess({tree.launcher(), "--version"}, options);
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.err, "");
  ASSERT_FALSE(linesOf(version.out).empty());
  EXPECT_EQ(linesOf(version.out).front(), "storelift " STORELIFT_PROJECT_VERSION);

  for (const std::string word : {"--help", "-help", "-h"}) {
    // Adds the spelling to failure messages, which would otherwise look the same for all three.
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

// The date NEWS.md gives this version, read here on its own.
std::string releaseDateInNews() {
  const std::string heading = "## " STORELIFT_PROJECT_VERSION " (";
  for (const std::string& line : linesOf(readFile(STORELIFT_SOURCE_DIR "/NEWS.md"))) {
    if (line.starts_with(heading) && line.ends_with(")")) {
      return line.substr(heading.size(), line.size() - heading.size() - 1);
    }
  }
  return "";
}

TEST(InstallTest, ManualPageRendersWithoutWarningsAndIsFoundByName) {
  const InstalledTree tree;
  ASSERT_TRUE(tree.installed()) << tree.output();
  const std::string man = requireProgram("man", "man-db");
  const std::string groff = requireProgram("groff", "groff-base");
  const std::string gzip = requireProgram("gzip", "gzip");
  // requireProgram() reports a missing program without ending the test, so this stops it before an
  // empty command is run.
  ASSERT_FALSE(man.empty() || groff.empty() || gzip.empty());
  ProcessOptions options;
  options.environment = isolatedEnvironment(tree.scratch("run"));
  // Fixes the line width, so the rendering does not depend on the terminal running the tests.
  options.environment["MANWIDTH"] = "80";
  // With this tree as the whole manual path, the lookup by name below cannot be answered by a page
  // installed on the machine.
  options.environment["MANPATH"] = tree.manualDirectory();

  const auto rendered = runProcess({man, "--warnings", "-l", tree.manualPage()}, options);
  EXPECT_EQ(rendered.exitStatus, 0);
  EXPECT_EQ(rendered.err, "");
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS",
                              "ENVIRONMENT", "FILES", "SEE ALSO"}) {
    // The surrounding newlines require the title alone and unindented on its line, so a mention in
    // running text does not count.
    EXPECT_NE(rendered.out.find("\n" + std::string(section) + "\n"), std::string::npos) << section;
  }

  const auto unpacked = runProcess({gzip, "-dc", tree.manualPage()});
  ASSERT_EQ(unpacked.exitStatus, 0) << unpacked.err;
  const std::string page = unpacked.out;
  const std::string plain = tree.scratch("page") + "/storelift.1";
  writeFile(plain, page);
  // -ww turns on all of groff's warnings and -z drops the formatted output, leaving just the
  // diagnostics.
  const auto strict = runProcess({groff, "-t", "-ww", "-man", "-z", plain}, options);
  EXPECT_EQ(strict.exitStatus, 0);
  EXPECT_EQ(strict.err, "");

  const auto found = runProcess({man, "-w", "storelift"}, options);
  EXPECT_EQ(found.exitStatus, 0) << found.err;
  EXPECT_EQ(found.out, tree.manualPage() + "\n");

  // The header carries what --version prints and this release's date; every
  // other line is the page as written.
  const auto version = runProcess({tree.launcher(), "--version"}, options);
  ASSERT_FALSE(linesOf(version.out).empty());
  const auto lines = linesOf(page);
  const auto source = linesOf(readFile(STORELIFT_SOURCE_DIR "/man/storelift.1"));
  // Fatal, because the loop below indexes both files with the same i.
  ASSERT_EQ(lines.size(), source.size());
  ASSERT_FALSE(releaseDateInNews().empty()) << "NEWS.md has no section for this version";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (source[i].starts_with(".TH ")) {
      EXPECT_EQ(lines[i], ".TH STORELIFT 1 \"" + releaseDateInNews() + "\" \"" +
                              linesOf(version.out).front() + "\" \"User Commands\"");
    } else {
      EXPECT_EQ(lines[i], source[i]) << "line " << i + 1;
    }
  }
}

// The drop-in is found wherever the server's own unit lives (here in the
// user's configuration, like a unit of the user's own): systemd then
// refuses to start the server without storelift, and orders storelift
// first.
TEST(InstallTest, TheSyncServerRequiresTheUpgradeAndStartsAfterIt) {
  const InstalledTree tree;
  ASSERT_TRUE(tree.installed()) << tree.output();
  // userManagerEnvironment() clears XDG_CONFIG_HOME, so systemd falls back to .config below the
  // scratch home.
  const std::string serverUnits = tree.home() + "/.config/systemd/user";
  makeDirectories(serverUnits);
  const std::string server = serverUnits + "/quarnel.service";
  const std::string serverText =
      "[Unit]\nDescription=Stand-in sync server\n\n[Service]\nExecStart=/bin/true\n";
  writeFile(server, serverText);

  const auto accepted = systemdAnalyze(tree, {"verify", "quarnel.service"});
  EXPECT_EQ(accepted.exitStatus, 0) << accepted.out << accepted.err;
  EXPECT_EQ(accepted.out + accepted.err, "");
  // The server waits for the end of the upgrade, not its start.
  EXPECT_EQ(unitSetting(readFile(tree.userUnit()), "Type"), "oneshot");

  // userUnit() is read from the recorded install output, not from the disk, so it still gives the
  // original path after the file is moved away. The unit must be put back before the cycle check,
  // which would otherwise fail for the missing unit.
  const std::string aside = tree.scratch("aside") + "/storelift.service";
  ASSERT_EQ(std::rename(tree.userUnit().c_str(), aside.c_str()), 0);
  const auto missing = systemdAnalyze(tree, {"verify", "quarnel.service"});
  EXPECT_NE(missing.exitStatus, 0);
  EXPECT_NE(missing.err.find("Unit storelift.service not found"), std::string::npos) << missing.err;
  ASSERT_EQ(std::rename(aside.c_str(), tree.userUnit().c_str()), 0);

  // The server now claims to start before storelift while the drop-in orders it after. systemd
  // reports a cycle only if the drop-in's ordering really applies. A repeated [Unit] section is
  // merged with the first.
  writeFile(server, "[Unit]\nBefore=storelift.service\n" + serverText);
  const auto cycle = systemdAnalyze(tree, {"verify", "quarnel.service"});
  EXPECT_NE(cycle.exitStatus, 0);
  EXPECT_NE(cycle.err.find("ordering cycle"), std::string::npos) << cycle.err;
}

// Shows that verifying a unit looks at the launcher's path at all, which the
// prefix tests rely on.
TEST(InstallTest, SystemdRefusesAUnitWhoseLauncherIsMissing) {
  const InstalledTree tree;
  ASSERT_TRUE(tree.installed()) << tree.output();
  std::string unit = readFile(tree.userUnit());
  const std::string launcher = tree.launcher();
  // The unit must spell the path exactly as launcher() does: if find() returned npos, replace()
  // would throw std::out_of_range. The new name, "missing", is what the error message is searched
  // for.
  unit.replace(unit.find(launcher), launcher.size(), tree.prefix() + "/bin/missing");
  // Keeps the unit's file name but uses a directory of its own, leaving the installed unit as it
  // was.
  const std::string broken = tree.scratch("broken") + "/storelift.service";
  writeFile(broken, unit);
  const auto refused = systemdAnalyze(tree, {"verify", broken});
  EXPECT_NE(refused.exitStatus, 0);
  EXPECT_NE(refused.err.find("missing"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace install_test
