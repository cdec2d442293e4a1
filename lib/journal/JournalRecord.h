#pragma once

#include <ctime>
#include <string>
#include <string_view>

// One system-log message in the classic format, "<PRI>Mmm dd hh:mm:ss
// TAG[pid]: text": facility user, the level clamped to the syslog scale,
// the time as given (local time), and the month names the protocol's, not
// the locale's.
std::string jrnRecord(std::string_view tag, int level, std::string_view text, const std::tm& local,
                      long pid);
