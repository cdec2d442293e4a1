/*
 * Words a wipe's two counts as text, grouping the digits and choosing singular or plural nouns.
 */
#include "upgrade/RemovedCounts.h"

namespace {

std::string counted(std::size_t number, const char* one, const char* many) {
  return withThousandsSeparators(number) + " " + (number == 1 ? one : many);
}

}  // namespace

std::string withThousandsSeparators(std::size_t number) {
  std::string digits = std::to_string(number);
  // Goes from the right, so positions still to come stay valid: 1234567 gets commas at 4, then 1.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string removedCountsText(std::size_t entries, std::size_t files) {
  return counted(entries, "entry", "entries") + ", " + counted(files, "file", "files");
}
