#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ConversionReport.h"
#include "support/ChildProcess.h"
#include "support/SyslogSink.h"
#include "support/TempDir.h"

namespace host_test {
namespace {
namespace fs = std::filesystem;
using testing_support::linesOf;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::runProcess;
using testing_support::TempDir;

// A copy of the launcher in its own tree: <root>/bin/storelift, with the
// library directory at the same place relative to it as in the build.
class CopiedLauncher : public testing::Test {
 protected:
  CopiedLauncher() {
    const fs::path launcher(STORELIFT_LAUNCHER);
    const fs::path library(STORELIFT_LIBRARY);
    const fs::path binToLib = fs::relative(library.parent_path(), launcher.parent_path());
    bin = root.path() + "/bin";
    lib = (fs::path(bin) / binToLib).lexically_normal().string();
    fs::create_directories(bin);
    fs::create_directories(lib);
    fs::copy_file(launcher, bin + "/storelift");
  }

  ProcessResult run(const ProcessOptions& options = {}) {
    return runProcess({bin + "/storelift"}, options);
  }

  TempDir root;
  std::string bin;
  std::string lib;
};

TEST_F(CopiedLauncher, MissingLibraryExits127WithOneLine) {
  const ProcessResult result = run();
  EXPECT_EQ(result.exitStatus, 127);
  const auto lines = linesOf(result.err);
  ASSERT_EQ(lines.size(), 1u) << result.err;
  EXPECT_NE(lines[0].find("/libstorelift.so"), std::string::npos) << lines[0];
}

// A library in the current directory or on the search path is never used.
TEST_F(CopiedLauncher, NeverLoadsFromTheCurrentDirectoryOrSearchPath) {
  ProcessOptions options;
  options.workingDirectory = fs::path(STORELIFT_LIBRARY).parent_path().string();
  options.environment["LD_LIBRARY_PATH"] = options.workingDirectory;
  const ProcessResult result = run(options);
  EXPECT_EQ(result.exitStatus, 127) << result.err;
  EXPECT_EQ(linesOf(result.err).size(), 1u) << result.err;
}

TEST_F(CopiedLauncher, LibraryWithoutMainExits127WithOneLine) {
  fs::copy_file(fs::path(STORELIFT_LIBDIR) / "libCorvane.so", lib + "/libstorelift.so");
  const ProcessResult result = run();
  EXPECT_EQ(result.exitStatus, 127);
  const auto lines = linesOf(result.err);
  ASSERT_EQ(lines.size(), 1u) << result.err;
  EXPECT_NE(lines[0].find("no entry"), std::string::npos) << lines[0];
}

// The whole road through the real launcher and library, up to the argument
// conversion: a byte that is not UTF-8 is fatal, reported to the system log,
// and the kernel keeps the low 8 bits of 2147483647.
TEST(Launcher, ArgumentWithoutUTF8IsReportedAndExits255) {
  testing_support::SyslogSink sink;
  TempDir config;
  ProcessOptions options;
  options.environment["XDG_CONFIG_HOME"] = config.path();
  options.environment["JRN_SOCKET"] = sink.path();
  const ProcessResult result =
      testing_support::runStorelift({"-DataDirectory", config / "store", "bad\xff"}, options);
  EXPECT_EQ(result.exitStatus, 255) << result.err;
  ASSERT_NO_FATAL_FAILURE(expectConversionReport(sink.takeTexts(), "bad\\xff"));
  EXPECT_FALSE(testing_support::pathExists(config / "store")) << "the tool routine never ran";
}

// The loader's own account of its work (LD_DEBUG=libs) names every library
// it had to search for. The framework library is opened by its full path
// before the tool library asks for it by name, so it is never searched
// for, through the hardware-capability subdirectories or anywhere else;
// with the C++ runtime linked in, neither is the runtime.
TEST(Launcher, FindsItsLibrariesWithoutSearching) {
  ProcessOptions options;
  options.environment["LD_DEBUG"] = "libs";
  options.environment["LD_DEBUG_OUTPUT"] = std::nullopt;
  const ProcessResult result = testing_support::runStorelift({"--version"}, options);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  ASSERT_NE(result.err.find("find library="), std::string::npos)
      << "the loader told nothing: " << result.err;
  std::vector<std::string> searched{"libCorvane.so"};
#if defined(STORELIFT_STATIC_RUNTIME)
  searched.insert(searched.end(), {"libstdc++", "libgcc_s", "libm."});
#endif
  for (const std::string& line : linesOf(result.err)) {
    for (const std::string& name : searched) {
      EXPECT_EQ(line.find("find library=" + name), std::string::npos) << line;
    }
  }
}

TEST(BuildProducts, LibraryExportsOnlyMain) {
  const ProcessResult result =
      runProcess({"/usr/bin/nm", "-D", "--defined-only", STORELIFT_LIBRARY});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  std::vector<std::string> symbols;
  for (const std::string& line : linesOf(result.out)) {
    symbols.push_back(line.substr(line.rfind(' ') + 1));
  }
  EXPECT_EQ(symbols, std::vector<std::string>{"main"}) << result.out;
}

TEST(BuildProducts, LauncherNeedsNoCxxRuntime) {
  const ProcessResult result = runProcess({"/usr/bin/readelf", "-d", STORELIFT_LAUNCHER});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.out.find("(NEEDED)"), std::string::npos);
  EXPECT_EQ(result.out.find("libstdc++"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("libgcc_s"), std::string::npos) << result.out;
}
#if defined(STORELIFT_STATIC_RUNTIME)
std::vector<std::string> symbolsOf(const std::vector<std::string>& nm) {
  std::vector<std::string> argv{"/usr/bin/nm"};
  argv.insert(argv.end(), nm.begin(), nm.end());
  const ProcessResult result = runProcess(argv);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  std::vector<std::string> symbols;
  for (const std::string& line : linesOf(result.out)) {
    symbols.push_back(line.substr(line.rfind(' ') + 1));
  }
  return symbols;
}

bool holds(const std::vector<std::string>& symbols, const std::string& symbol) {
  return std::find(symbols.begin(), symbols.end(), symbol) != symbols.end();
}

// The libraries carry the C++ runtime instead of loading it, and its ABI
// part (exceptions, type information, the handlers, the per-thread
// exception state) is the framework library's alone: the tool library
// throws, catches and allocates through it and holds no copy of its own.
TEST(BuildProducts, OneCxxRuntimeInTheFrameworkLibrary) {
  const std::string framework = std::string(STORELIFT_LIBDIR) + "/libCorvane.so";
  for (const std::string& library : {framework, std::string(STORELIFT_LIBRARY)}) {
    const ProcessResult result = runProcess({"/usr/bin/readelf", "-d", library});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out.find("libstdc++"), std::string::npos) << library << result.out;
    EXPECT_EQ(result.out.find("libgcc_s"), std::string::npos) << library << result.out;
  }
  const std::vector<std::string> exported = symbolsOf({"-D", "--defined-only", framework});
  const std::vector<std::string> imported =
      symbolsOf({"-D", "--undefined-only", STORELIFT_LIBRARY});
  const std::vector<std::string> toolDefines = symbolsOf({"--defined-only", STORELIFT_LIBRARY});
  for (const char* abi : {"__cxa_allocate_exception", "__cxa_throw", "__cxa_begin_catch",
                          "__gxx_personality_v0", "_Znwm", "_ZSt13set_terminatePFvvE"}) {
    EXPECT_TRUE(holds(exported, abi)) << abi << " is not the framework library's";
    EXPECT_TRUE(holds(imported, abi)) << abi << " is not taken from the framework library";
    EXPECT_FALSE(holds(toolDefines, abi)) << "the tool library has its own " << abi;
  }
  EXPECT_FALSE(holds(toolDefines, "__cxa_get_globals")) << "a second exception state";
}
#endif
}  // namespace
}  // namespace host_test
