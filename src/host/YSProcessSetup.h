#pragma once

#include <string_view>

// What the host frame arranges for the whole process before it runs
// anything else.
void YSPrepareProcess();

// The last word when even a report could not be made (no memory left for
// it): the text straight to standard error, with nothing allocated.
void YSWriteToStandardError(std::string_view text) noexcept;
