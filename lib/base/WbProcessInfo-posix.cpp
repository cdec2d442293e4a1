// The process's facts as POSIX gives them: its names, its account and home
// directory.
#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>  // program_invocation_short_name
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/WbProcessInfo.h"

const WbString& WbProcessInfo::processName() {
  // The short name glibc keeps from argv[0]: no need to read the command
  // line for it.
  if (!processName_) processName_ = WbString(program_invocation_short_name);
  return *processName_;
}

WbString WbProcessInfo::globallyUniqueString() {
  // Random bits make names unique across processes and machines; the pid and
  // a counter make them unique within this process even if randomness fails.
  unsigned char random[16] = {};
  std::size_t got = 0;
  while (got < sizeof random) {
    const ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  char text[96];
  int pos = 0;
  for (unsigned char b : random) pos += std::snprintf(text + pos, sizeof text - pos, "%02X", b);
  std::snprintf(text + pos, sizeof text - pos, "-%d-%lu", static_cast<int>(::getpid()), ++counter_);
  return WbString(text);
}

WbString WbAccountNameForUID(unsigned uid) {
  struct passwd entry {};
  struct passwd* result = nullptr;
  char buffer[4096];
  if (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer, sizeof buffer, &result) == 0 &&
      result && result->pw_name) {
    return WbString(result->pw_name);
  }
  return WbString(std::to_string(uid));
}

WbString WbUserName() { return WbAccountNameForUID(static_cast<unsigned>(::geteuid())); }

std::string wb::homeDirectory() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const struct passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir) {
    return entry->pw_dir;
  }
  return {};
}
