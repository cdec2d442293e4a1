#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "InstalledTree.h"
#include "support/ChildProcess.h"
#include "support/CurrentVersion.h"
#include "support/TempDir.h"

namespace install_test {
namespace {

using testing_support::kCurrentVersion;

using testing_support::linesOf;
using testing_support::ProcessOptions;
using testing_support::readFile;
using testing_support::runProcess;
using testing_support::TempDir;

// The Debian package, made once from this build tree with `cpack -G DEB`
// for all the tests here. A sanitized build is never shipped (and its
// package would depend on the sanitizer runtimes), so it is not packaged.
class PackageTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
#if !defined(__SANITIZE_ADDRESS__)
    directory_ = std::make_unique<TempDir>();
    made_ = makePackage(directory_->path());
    madeAt_ = std::time(nullptr);
    package_ = packageIn(directory_->path());
#endif
  }
  static void TearDownTestSuite() { directory_.reset(); }

  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    // Skipping returns from SetUp() and keeps the test body from running; nothing was packaged, so
    // package_ is empty here.
    GTEST_SKIP() << "sanitized builds are not packaged";
#endif
    ASSERT_EQ(made_.exitStatus, 0) << made_.out << made_.err;
    ASSERT_TRUE(testing_support::pathExists(package_)) << made_.out;
  }

  // The package, as a packager makes it, in `directory`.
  static testing_support::ProcessResult makePackage(const std::string& directory) {
    ProcessOptions options;
    options.environment["SOURCE_DATE_EPOCH"] = std::nullopt;
    const std::string config = STORELIFT_BINARY_DIR "/CPackConfig.cmake";
    return runProcess({STORELIFT_CPACK_COMMAND, "-G", "DEB", "--config", config, "-B", directory},
                      options);
  }

  static std::string packageIn(const std::string& directory) {
    const auto architecture = runProcess({"/usr/bin/dpkg", "--print-architecture"});
    return directory + "/storelift_" STORELIFT_PROJECT_VERSION "_" +
           (linesOf(architecture.out).empty() ? "" : linesOf(architecture.out).front()) + ".deb";
  }

  // Asked for a single field, dpkg-deb prints the bare value without its name. Only the first line
  // is returned, so Description yields just the synopsis; a field that is absent yields "".
  static std::string field(const std::string& name) {
    const auto result = runProcess({requireProgram("dpkg-deb", "dpkg"), "-f", package_, name});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return linesOf(result.out).empty() ? "" : linesOf(result.out).front();
  }

  static inline std::unique_ptr<TempDir> directory_;
  static inline testing_support::ProcessResult made_;
  static inline std::time_t madeAt_ = 0;
  static inline std::string package_;
};

TEST_F(PackageTest, ControlFieldsDescribeTheToolAndEveryLibraryItNeeds) {
  EXPECT_EQ(field("Package"), "storelift");
  EXPECT_EQ(field("Version"), STORELIFT_PROJECT_VERSION);
  EXPECT_EQ(field("Section"), "utils");
  EXPECT_EQ(field("Priority"), "optional");
  EXPECT_NE(field("Maintainer").find('@'), std::string::npos) << field("Maintainer");
  EXPECT_EQ(field("Description"),
            "bring a Corvane sync data directory to schema version " + kCurrentVersion);

  // dpkg-shlibdeps found the linked libraries (the C++ runtime is one of
  // them only where the build does not link it in); libsystemd and SQLite,
  // which are opened on demand, are named by hand, with the versions their
  // calls need.
  std::set<std::string> packages;
  const std::string depends = field("Depends");
  for (std::size_t at = 0; at < depends.size();) {
    const auto end = std::min(depends.find(", ", at), depends.size());
    const std::string entry = depends.substr(at, end - at);
    packages.insert(entry.substr(0, entry.find(' ')));
    at = end + 2;
  }
#if defined(STORELIFT_STATIC_RUNTIME)
  const std::set<std::string> needed{"libc6", "libsqlite3-0", "libsystemd0"};
#else
  const std::set<std::string> needed{"libc6", "libgcc-s1", "libsqlite3-0", "libstdc++6",
                                     "libsystemd0"};
#endif
  EXPECT_EQ(packages, needed) << depends;
  EXPECT_NE(depends.find("libsystemd0 (>= 241)"), std::string::npos) << depends;
  EXPECT_NE(depends.find("libsqlite3-0 (>= 3.24)"), std::string::npos) << depends;
}

// Exactly what a distribution ships: the launcher, the private libraries,
// the unit and the server's drop-in where the user manager looks, the
// compressed manual page, the shell completions, the copyright file and the
// changelog; all owned
// by root, nothing writable but by root, nothing else.
TEST_F(PackageTest, HoldsExactlyTheInstalledFilesWithDebianOwnersAndModes) {
  const auto listed = runProcess({requireProgram("dpkg-deb", "dpkg"), "-c", package_});
  ASSERT_EQ(listed.exitStatus, 0) << listed.err;
  std::vector<std::string> entries;
  for (const std::string& line : linesOf(listed.out)) {
    std::vector<std::string> words;
    for (std::size_t at = 0; at < line.size();) {
      const auto start = line.find_first_not_of(' ', at);
      if (start == std::string::npos) break;
      const auto end = std::min(line.find(' ', start), line.size());
      words.push_back(line.substr(start, end - start));
      at = end;
    }
    ASSERT_GE(words.size(), 6u) << line;
    entries.push_back(words[0] + " " + words[1] + " " + words[5]);
  }
  std::sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
    return a.substr(a.rfind(' ')) < b.substr(b.rfind(' '));
  });

  std::set<std::string> expected;
  const auto add = [&](const std::string& path, const std::string& mode) {
    expected.insert(mode + " root/root ." + path);
    for (auto parent = std::filesystem::path(path).parent_path(); parent != "/";
         parent = parent.parent_path()) {
      expected.insert("drwxr-xr-x root/root ." + parent.string() + "/");
    }
  };
  const std::string units = systemdUserUnitDirectory();
  add("/usr/" STORELIFT_INSTALL_BINDIR "/storelift", "-rwxr-xr-x");
  for (const char* library : {"libCorvane.so", "libstorelift.so"}) {
    add(std::string("/usr/" STORELIFT_INSTALL_PRIVATE_LIBDIR "/") + library, "-rw-r--r--");
  }
  add(units + "/storelift.service", "-rw-r--r--");
  add(units + "/quarnel.service.d/storelift.conf", "-rw-r--r--");
  add("/usr/" STORELIFT_INSTALL_MANDIR "/man1/storelift.1.gz", "-rw-r--r--");
  add("/usr/" STORELIFT_INSTALL_DOCDIR "/copyright", "-rw-r--r--");
  add("/usr/" STORELIFT_INSTALL_DOCDIR "/changelog.gz", "-rw-r--r--");
  add("/usr/" STORELIFT_INSTALL_DATADIR "/bash-completion/completions/storelift", "-rw-r--r--");
  add("/usr/" STORELIFT_INSTALL_DATADIR "/zsh/vendor-completions/_storelift", "-rw-r--r--");
  std::vector<std::string> wanted(expected.begin(), expected.end());
  std::sort(wanted.begin(), wanted.end(), [](const std::string& a, const std::string& b) {
    return a.substr(a.rfind(' ')) < b.substr(b.rfind(' '));
  });
  EXPECT_EQ(entries, wanted);
}

TEST_F(PackageTest, LintianFindsNoErrorAndNoWarning) {
  const std::string lintian = requireProgram("lintian", "lintian");
  ASSERT_FALSE(lintian.empty());
  const auto checked =
      runProcess({lintian, "--fail-on", "error,warning", "--display-info", package_});
  EXPECT_EQ(checked.exitStatus, 0) << checked.out << checked.err;
  for (const std::string& line : linesOf(checked.out)) {
    EXPECT_FALSE(line.starts_with("E: ") || line.starts_with("W: ")) << line;
    // Built as Debian builds its own: stack protector, checked libc calls,
    // read-only relocations bound at start.
    EXPECT_EQ(line.find(": hardening-"), std::string::npos) << line;
  }
}

// Made again a second later from the same build, the package has the same
// bytes: every time stamp in it is the release's day, not the time of the
// install that staged it.
TEST_F(PackageTest, IsTheSameByteForByteWhenMadeAgain) {
  while (std::time(nullptr) == madeAt_) ::usleep(50 * 1000);
  const TempDir again;
  const auto remade = makePackage(again.path());
  ASSERT_EQ(remade.exitStatus, 0) << remade.out << remade.err;
  EXPECT_TRUE(readFile(packageIn(again.path())) == readFile(package_))
      << "two packages of the same build differ";

  ProcessOptions utc;
  utc.environment["TZ"] = "UTC0";
  const auto listed = runProcess({requireProgram("dpkg-deb", "dpkg"), "-c", package_}, utc);
  ASSERT_EQ(listed.exitStatus, 0) << listed.err;
  for (const std::string& line : linesOf(listed.out)) {
    EXPECT_NE(line.find(" " STORELIFT_RELEASE_DATE " 00:00 "), std::string::npos) << line;
  }
}

// The package's files as they will be on a machine, unpacked elsewhere: the
// tool runs from there, and nothing names the tree it was built or staged in.
TEST_F(PackageTest, UnpackedToolUpgradesASampleStoreAndNamesNoBuildPath) {
  const TempDir scratch;
  const std::string root = scratch / "root";
  const auto unpacked = runProcess({requireProgram("dpkg-deb", "dpkg"), "-x", package_, root});
  ASSERT_EQ(unpacked.exitStatus, 0) << unpacked.err;

  const std::string unit = readFile(root + systemdUserUnitDirectory() + "/storelift.service");
  EXPECT_EQ(unitSetting(unit, "ExecStart"), "\"/usr/" STORELIFT_INSTALL_BINDIR "/storelift\"");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = readFile(entry.path().string());
    for (const std::string& path :
         {std::string(STORELIFT_SOURCE_DIR), std::string(STORELIFT_BINARY_DIR),
          std::string("_CPack_Packages")}) {
      EXPECT_EQ(bytes.find(path), std::string::npos) << entry.path() << " names " << path;
    }
  }

  const std::string store = scratch / "store";
  const auto copied = runProcess({requireProgram("cp", "coreutils"), "-a",
                                  STORELIFT_SOURCE_DIR "/examples/sample-store-86", store});
  ASSERT_EQ(copied.exitStatus, 0) << copied.err;
  ProcessOptions options;
  options.environment = isolatedEnvironment(scratch.path());
  const auto ran = runProcess(
      {root + "/usr/" STORELIFT_INSTALL_BINDIR "/storelift", "-DataDirectory", store}, options);
  EXPECT_EQ(ran.exitStatus, 0) << ran.err;
  EXPECT_EQ(readFile(store + "/data.version"), kCurrentVersion);
}

}  // namespace
}  // namespace install_test
