#pragma once

#include <string>
#include <vector>

namespace testing_support {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// when the object ends.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Small file helpers for fixtures; each aborts the test on failure.
void writeFile(const std::string& path, const std::string& contents);
std::string readFile(const std::string& path);
void makeDirectories(const std::string& path);
bool pathExists(const std::string& path);  // lstat: a dangling link exists
// Names directly inside a directory, sorted, without "." and "..".
std::vector<std::string> listDirectory(const std::string& path);
// Every path below root, relative to it, sorted ("a", "a/b", ...).
std::vector<std::string> listTree(const std::string& root);
// The lines of a text, without their line ends; a last line without one
// counts, an empty text has none.
std::vector<std::string> linesOf(const std::string& text);
// Writes the tool's preferences file below an XDG_CONFIG_HOME directory,
// creating the directories it needs.
void writePreferences(const std::string& configHome, const std::string& json);

}  // namespace testing_support
