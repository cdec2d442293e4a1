// The temporary directories and file helpers of the Windows tests. Paths
// are UTF-8 in the tests, so they reach the file system as UTF-8 paths,
// never through the ANSI code page.
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "support/TempDir.h"

namespace testing_support {
namespace {
std::filesystem::path fsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8Path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
}  // namespace

TempDir::TempDir() {
  static std::atomic<unsigned> count{0};
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  // This process's pid and a count: no other directory can have the name,
  // and create_directory says whether it was made.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate =
        base /
        ("storelift-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count));
    if (std::filesystem::create_directory(candidate)) {
      path_ = utf8Path(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory in " + utf8Path(base));
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(fsPath(path_), ignored);
}

void writeFile(const std::string& path, const std::string& contents) {
  std::ofstream out(fsPath(path), std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream in(fsPath(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void makeDirectories(const std::string& path) { std::filesystem::create_directories(fsPath(path)); }

bool pathExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::symlink_status(fsPath(path), error).type() !=
         std::filesystem::file_type::not_found;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void writePreferences(const std::string& configHome, const std::string& json) {
  makeDirectories(configHome + "/storelift");
  writeFile(configHome + "/storelift/preferences.json", json);
}

}  // namespace testing_support
