#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "InstalledTree.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace install_test {
namespace {

using testing_support::linesOf;
using testing_support::makeDirectories;
using testing_support::ProcessOptions;
using testing_support::runProcess;
using testing_support::writeFile;

using Words = std::vector<std::string>;

// Every option word that `--help` names: the first column of its option
// lines, each spelling up to its value ("-DataDirectory DIR",
// "--data-directory=DIR").
std::set<std::string> optionsInHelp(const std::string& launcher) {
  const auto help = runProcess({launcher, "--help"});
  EXPECT_EQ(help.exitStatus, 0) << help.err;
  std::set<std::string> options;
  for (const std::string& line : linesOf(help.out)) {
    const auto start = line.find_first_not_of(' ');
    if (start == 0 || start == std::string::npos || line[start] != '-') continue;
    const std::string column = line.substr(start, line.find("  ", start) - start);
    for (std::size_t at = 0; at < column.size();) {
      const auto end = std::min(column.find(", ", at), column.size());
      const std::string spelling = column.substr(at, end - at);
      // "--" ends the options rather than being one.
      if (spelling != "--") options.insert(spelling.substr(0, spelling.find_first_of(" =")));
      at = end + 2;
    }
  }
  return options;
}

// The installed tree, once for every test here.
class CompletionTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { tree_ = std::make_unique<InstalledTree>(); }
  static void TearDownTestSuite() { tree_.reset(); }
  void SetUp() override { ASSERT_TRUE(tree_->installed()) << tree_->output(); }

  static std::string bashScript() { return tree_->bashCompletionDirectory() + "/storelift"; }

  // What bash offers for the command line `words`, the last word being the
  // one completed, as bash calls a completion function: COMP_WORDS split at
  // COMP_WORDBREAKS, so "--data-directory=/x" arrives as three words.
  static Words bashOffers(const Words& words, const std::string& directory = "") {
    std::vector<std::string> command = {
        requireProgram("bash", "bash"),
        "--norc",
        "--noprofile",
        "-c",
        "source \"$1\"; shift\n"
        "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1))\n"
        "COMP_LINE=\"$*\"; COMP_POINT=${#COMP_LINE}\n"
        "_storelift storelift \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"",
        "bash",
        bashScript()};
    command.insert(command.end(), words.begin(), words.end());
    ProcessOptions options;
    options.workingDirectory = directory;
    const auto result = runProcess(command, options);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    Words offered;
    for (const std::string& line : linesOf(result.out)) {
      if (!line.empty()) offered.push_back(line);
    }
    return offered;
  }

  static inline std::unique_ptr<InstalledTree> tree_;
};

// The completion offers every option the tool knows, and only those: an
// option added to the tool and not to the completion shows here.
TEST_F(CompletionTest, BashOffersExactlyTheOptionsTheHelpNames) {
  const auto offered = bashOffers({"storelift", ""});
  EXPECT_EQ(std::set<std::string>(offered.begin(), offered.end()), optionsInHelp(tree_->launcher()))
      << "completion/storelift.bash must offer the options --help names";
  EXPECT_EQ(bashOffers({"storelift", "--status", "-"}), bashOffers({"storelift", "-"}));
}

struct BashCase {
  std::string name;
  Words words;
  Words offered;
};

void PrintTo(const BashCase& c, std::ostream* out) { *out << c.name; }

class BashCompletionTest : public CompletionTest, public testing::WithParamInterface<BashCase> {};

// Run in a directory holding "alpha dir/" and "alpha.txt": only directories
// are a data directory, and a name with a space comes back whole.
TEST_P(BashCompletionTest, CompletesTheWordBeingTyped) {
  const BashCase& c = GetParam();
  const std::string scratch = tree_->scratch("words");
  makeDirectories(scratch + "/alpha dir");
  writeFile(scratch + "/alpha.txt", "");
  EXPECT_EQ(bashOffers(c.words, scratch), c.offered);
}

INSTANTIATE_TEST_SUITE_P(
    Words, BashCompletionTest,
    testing::Values(
        BashCase{"LongOption", {"storelift", "--st"}, {"--status"}},
        BashCase{"SingleDashOption", {"storelift", "-Data"}, {"-DataDirectory"}},
        BashCase{
            "SpellingsSharingAPrefix", {"storelift", "--w"}, {"--whack-not", "--wait-timeout"}},
        BashCase{
            "DirectoryAfterSingleDashOption", {"storelift", "-DataDirectory", "al"}, {"alpha dir"}},
        BashCase{
            "DirectoryAfterLongOption", {"storelift", "--data-directory", "al"}, {"alpha dir"}},
        BashCase{"DirectoryAfterEqualsSign",
                 {"storelift", "--data-directory", "=", "al"},
                 {"alpha dir"}},
        BashCase{
            "DirectoryRightAfterEqualsSign", {"storelift", "--data-directory", "="}, {"alpha dir"}},
        BashCase{"DirectoryNotFromAnotherOptionsValue", {"storelift", "--wait-timeout", "al"}, {}},
        BashCase{"NoOperands", {"storelift", "--status", "al"}, {}},
        BashCase{"NothingAfterTheEndOfTheOptions", {"storelift", "--", "--st"}, {}}),
    [](const testing::TestParamInfo<BashCase>& info) { return info.param.name; });

// bash-completion's loader finds the script by the command's name where the
// install put it: below ~/.local/share for the README's recipe, below the
// system's data directory for the package.
TEST_F(CompletionTest, BashCompletionsLoaderFindsTheInstalledScript) {
  const std::string loader = "/usr/share/bash-completion/bash_completion";
  if (!testing_support::pathExists(loader)) {
    GTEST_SKIP() << loader << " is missing; install the Debian package bash-completion";
  }
  const InstalledTree system(Prefix::kSystem);
  ASSERT_TRUE(system.installed()) << system.output();
  struct Where {
    const InstalledTree& tree;
    Environment environment;
  };
  for (const Where& where :
       {Where{*tree_, {{"HOME", tree_->home()}, {"XDG_DATA_HOME", std::nullopt}}},
        Where{system, {{"HOME", system.home()}, {"XDG_DATA_DIRS", system.onDisk("/usr/share")}}}}) {
    SCOPED_TRACE(where.tree.prefix());
    ProcessOptions options;
    options.environment = where.environment;
    options.environment["BASH_COMPLETION_USER_DIR"] = std::nullopt;
    const auto loaded = runProcess(
        {requireProgram("bash", "bash"), "--norc", "--noprofile", "-c",
         "source " + loader + " && __load_completion storelift && " + "complete -p storelift"},
        options);
    EXPECT_EQ(loaded.exitStatus, 0) << loaded.err;
    EXPECT_EQ(loaded.out, "complete -F _storelift storelift\n");
  }
}

// zsh, driven through a pseudo-terminal as a user types: a Tab after each
// line, and the line as the completion left it.
TEST_F(CompletionTest, ZshCompletesOptionsAndDirectories) {
  const std::string zsh = findProgram("zsh");
  if (zsh.empty()) GTEST_SKIP() << "zsh is missing; install the Debian package zsh";
  const std::string scratch = tree_->scratch("zsh");
  makeDirectories(scratch + "/alpha dir");
  writeFile(scratch + "/alpha.txt", "");
  ProcessOptions options;
  options.workingDirectory = scratch;
  options.environment = {{"HOME", scratch}, {"ZDOTDIR", scratch}};
  const std::string driver = STORELIFT_SOURCE_DIR "/tests/install/zsh-complete.zsh";
  const auto typed =
      runProcess({requireProgram("timeout", "coreutils"), "60", zsh, "-f", driver,
                  tree_->zshCompletionDirectory(), "storelift --sta", "storelift -Data",
                  "storelift -DataDirectory al", "storelift --data-directory=al",
                  "storelift --help --st", "storelift -- --st"},
                 options);
  ASSERT_EQ(typed.exitStatus, 0) << typed.err;
  EXPECT_EQ(linesOf(typed.out), (Words{"storelift --status ", "storelift -DataDirectory ",
                                       "storelift -DataDirectory alpha\\ dir/",
                                       "storelift --data-directory=alpha\\ dir/",
                                       // Nothing may follow --help, nor --.
                                       "storelift --help --st", "storelift -- --st"}));
}

// The zsh completion names the same options as the help, so that it cannot
// fall behind the tool either.
TEST_F(CompletionTest, ZshNamesExactlyTheOptionsTheHelpNames) {
  const std::string text =
      testing_support::readFile(tree_->zshCompletionDirectory() + "/_storelift");
  // An option's spelling follows the quote, brace, comma or exclusion list
  // that _arguments puts before it.
  const std::regex spelling(R"([)'{,](--?[A-Za-z][A-Za-z-]*))");
  std::set<std::string> named;
  for (std::sregex_iterator it(text.begin(), text.end(), spelling), end; it != end; ++it) {
    named.insert((*it)[1]);
  }
  EXPECT_EQ(named, optionsInHelp(tree_->launcher()))
      << "completion/_storelift must name the options --help names";
}

}  // namespace
}  // namespace install_test
