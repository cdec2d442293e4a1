#include "corvane/KVRLog.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/WbStatusLine.h"
#include "base/platform/WbClock.h"
#include "base/platform/WbErrorCodes.h"
#include "base/platform/WbOwnFileAppend.h"
#include "base/platform/WbProcessID.h"
#include "base/platform/WbStandardError.h"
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

// Appends to corvane.log only inside a default data directory that exists
// and belongs to the effective user: logging must never create the store nor
// write into another account's one. Only a regular file of the user's own is
// written: a FIFO or device put in its place would block every run that
// logs, or take lines somewhere else.
void appendToLogFile(std::string_view line) {
  const std::string directory = _KVRDefaultDataDirectoryPath().fileSystemRepresentation();
  std::optional<wb::OwnAppendFile> file = wb::OwnAppendFile::open(directory, "corvane.log");
  if (!file) return;
  const std::string entry = wb::utcTimestampNow() + " " + std::string(line);
  (void)file->append(entry);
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
  // The variable names the stream it was set for; a child whose standard
  // error was redirected elsewhere must not write prefixes into a file.
  if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2 ||
      !wb::standardErrorIsStream(device, inode)) {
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
  const std::string line = facility.utf8Lossy() + "[" + std::to_string(wb::processID()) + "] " +
                           std::to_string(level) + ": " + message.utf8Lossy() + "\n";
  // Through the status line's owner, so that a progress line on a terminal
  // is taken away rather than run into.
  wb::writeStandardError(journalPriorityPrefix(level) + line);
  appendToLogFile(line);
}
