#include "corvane/KVRLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "base/WbFileIO.h"
#include "base/WbStatusLine.h"
#include "base/WbUniqueFd.h"
#include "corvane/KVRPaths.h"

namespace {
constexpr int kDefaultLogLevel = 3;
}  // namespace

int _KVRLogLevel = kDefaultLogLevel;

namespace {

int logLevelFromEnvironment() {
  const char* text = std::getenv("CORVANE_LOG_LEVEL");
  if (!text || !*text) return kDefaultLogLevel;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < INT_MIN || value > INT_MAX) {
    return kDefaultLogLevel;
  }
  return static_cast<int>(value);
}

std::string utcTimestamp() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  gmtime_r(&now.tv_sec, &parts);
  char text[40];
  const std::size_t used = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  char fraction[32];
  std::snprintf(fraction, sizeof fraction, ".%03ldZ", now.tv_nsec / 1000000);
  return std::string(text, used) + fraction;
}

// Appends to corvane.log only inside a default data directory that exists
// and belongs to the effective user: logging must never create the store nor
// write into another account's one. The directory is checked through the
// descriptor the file is then opened in, so it cannot be swapped between.
// Only a regular file of the user's own is written: a FIFO or device put in
// its place would block every run that logs, or take lines somewhere else.
// O_NONBLOCK keeps such an entry from blocking the open, and O_NOCTTY keeps a
// terminal from becoming ours; O_NONBLOCK does nothing to appends to a
// regular file, so it stays set.
void appendToLogFile(std::string_view line) {
  const std::string directory = _KVRDefaultDataDirectoryPath().fileSystemRepresentation();
  wb::UniqueFd dirFd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd) return;
  struct stat info {};
  if (::fstat(dirFd.get(), &info) != 0 || info.st_uid != ::geteuid()) return;
  wb::UniqueFd fileFd(::openat(
      dirFd.get(), "corvane.log",
      O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
  if (!fileFd) return;
  if (::fstat(fileFd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
    return;
  const std::string entry = utcTimestamp() + " " + std::string(line);
  wb::writeAll(fileFd.get(), entry);
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// When standard error is the journal's stream, each line starts with its
// priority as sd-daemon reads it, so that the journal's priority filters see
// the warnings: traces are debug, level 3 a warning, 4 and above errors.
std::string journalPriorityPrefix(int level) {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr || *stream == '\0') return {};
  unsigned long long device = 0;
  unsigned long long inode = 0;
  struct stat info {};
  // The variable names the stream it was set for; a child whose standard
  // error was redirected elsewhere must not write prefixes into a file.
  if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2 ||
      ::fstat(STDERR_FILENO, &info) != 0 || info.st_dev != device || info.st_ino != inode) {
    return {};
  }
  if (level <= 0) return "<7>";
  if (level < 3) return "<6>";
  if (level == 3) return "<4>";
  return "<3>";
}

}  // namespace

void KVRInitializeLogging(int enable) {
  // Logging turned off keeps every message below the threshold.
  _KVRLogLevel = enable ? logLevelFromEnvironment() : INT_MAX;
}

bool _KVRShouldLog(const WbString& facility) {
  const char* quiet = std::getenv("CORVANE_LOG_QUIET");
  if (!quiet || !*quiet) return true;
  const std::string name = facility.fileSystemRepresentation();
  std::string_view rest(quiet);
  while (true) {
    const auto comma = rest.find(',');
    if (trimmed(rest.substr(0, comma)) == name) return false;
    if (comma == std::string_view::npos) return true;
    rest.remove_prefix(comma + 1);
  }
}

void _KVRVLog(const WbString& facility, int level, const WbString& format,
              std::span<const WbFormatArg> arguments) {
  // What comes from outside (paths, names, reasons) is escaped, so that it
  // can neither end the line nor forge another one, nor reach a terminal as
  // a control sequence.
  const WbString message = WbString::displayStringWithFormatArguments(format, arguments);
  // One write per line, so lines of concurrent writers do not interleave.
  const std::string line = facility.utf8Lossy() + "[" + std::to_string(::getpid()) + "] " +
                           std::to_string(level) + ": " + message.utf8Lossy() + "\n";
  // Through the status line's owner, so that a progress line on a terminal
  // is taken away rather than run into.
  wb::writeStandardError(journalPriorityPrefix(level) + line);
  appendToLogFile(line);
}
