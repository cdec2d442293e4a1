#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "support/CurrentVersion.h"

// The dispatch table's stored versions, each with the route a run takes and
// the version its failure line names under -WhackNot.
namespace e2e_test {

enum class Path { Rebuild, FreshInstall, Reset, ResetAfterCleanup, InPlace, Nothing };

struct Row {
  const char* label;
  std::optional<std::string> stored;  // "data.version", nothing for no file
  Path path;
  int reportedUnderWhackNot;  // the failure line's "from" version
};

inline void PrintTo(const Row& row, std::ostream* out) { *out << row.label; }

inline const Row kRows[] = {
    {"NoFile", std::nullopt, Path::Reset, -1},
    {"MinusOne", "-1", Path::Rebuild, 0},
    {"Zero", "0", Path::Rebuild, 0},
    {"V42", "42", Path::Rebuild, 0},
    {"V43", "43", Path::FreshInstall, 43},
    {"V57", "57", Path::FreshInstall, 57},
    {"V58", "58", Path::ResetAfterCleanup, 76},
    {"V59", "59", Path::FreshInstall, 59},
    {"V74", "74", Path::FreshInstall, 74},
    {"V75", "75", Path::ResetAfterCleanup, 76},
    {"V76", "76", Path::Reset, 76},
    {"V84", "84", Path::Reset, 84},
    {"V85", "85", Path::InPlace, 0},
    {"V87", "87", Path::InPlace, 0},
    {"Current", testing_support::kCurrentVersion, Path::Nothing, 0},
    {"V89", "89", Path::Rebuild, 0},
    {"V90", "90", Path::Rebuild, 0},
    {"V97", "97", Path::Rebuild, 0},
    {"V98", "98", Path::Rebuild, 0},
    {"Text", "abc", Path::Rebuild, 0},
    {"Empty", "", Path::Rebuild, 0},
};

}  // namespace e2e_test
