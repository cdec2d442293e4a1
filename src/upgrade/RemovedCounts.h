#pragma once

#include <cstddef>
#include <string>

// "2 entries, 200,004 files": what a wipe clears, in the one wording that
// the summary line, --status, --dry-run and the progress report share.
// Entries are those the wipe removes or moves aside by name (the data
// directory's own, and the items the thinning takes out of the client
// directories, never the run's sentinel); files are every item but a
// directory deleted with them, at any depth.
[[nodiscard]] std::string removedCountsText(std::size_t entries, std::size_t files);

// The number with a comma between groups of three digits, as a person reads
// a large count.
[[nodiscard]] std::string withThousandsSeparators(std::size_t number);
