/*
 * Gives tests a temporary directory that is deleted with its object, plus small helpers to write,
 * read and list files. Failures of writeFile, readFile and makeDirectories throw, while the
 * listing functions answer with what they could read. Listings are sorted, since directory order
 * is unspecified and tests compare them.
 */
#include "support/TempDir.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace testing_support {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the six X characters in place, so templ then
  // holds the real path.
  std::string templ = std::string(base && *base ? base : "/tmp") + "/storelift-test-XXXXXX";
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  // Errors go into this variable because an exception leaving a destructor would end the process.
  std::error_code ignored;
  // Tests may leave read-only directories behind; open them up first.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // is_directory and chmod both follow links, so without the symlink test a link could change
    // the mode of a directory outside the tree. The chmod comes before the increment, which is
    // when the iterator enters the directory.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      ::chmod(it->path().c_str(), 0700);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  // An empty file yields an empty string: inserting nothing only sets a failure flag on s, which
  // str() ignores.
  s << in.rdbuf();
  return s.str();
}

void makeDirectories(const std::string& path) { std::filesystem::create_directories(path); }

bool pathExists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling symlink counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> listDirectory(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  // A directory that is missing or cannot be opened looks the same as an empty one.
  if (!dir) return names;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      names.emplace_back(e->d_name);
    }
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Paths are relative to root and include directories; links to directories are listed but not
// entered. A root that cannot be opened gives an empty list.
std::vector<std::string> listTree(const std::string& root) {
  std::vector<std::string> paths;
  std::error_code ignored;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Lexical, so a link is listed under its own name, never its target's.
    paths.push_back(it->path().lexically_relative(root).string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// A final newline ends the last line and adds no empty one: "a\n\nb\n" gives "a", "" and "b", and
// an empty text gives no lines.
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
