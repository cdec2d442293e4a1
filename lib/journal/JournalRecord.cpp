#include "journal/JournalRecord.h"

#include <cstdio>

#include "journal/jrn.h"

std::string jrnRecord(std::string_view tag, int level, std::string_view text, const std::tm& local,
                      long pid) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  constexpr int kFacilityUser = 1;
  const int severity = level < JRN_LEVEL_EMERG   ? JRN_LEVEL_EMERG
                       : level > JRN_LEVEL_DEBUG ? JRN_LEVEL_DEBUG
                                                 : level;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%s %2d %02d:%02d:%02d", kMonths[local.tm_mon % 12],
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string record = "<" + std::to_string(kFacilityUser * 8 + severity) + ">";
  record += stamp;
  record += ' ';
  record += tag;
  record += '[' + std::to_string(pid) + "]: ";
  record += text;
  return record;
}
