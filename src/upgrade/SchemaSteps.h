#pragma once

#include <array>
#include <cstddef>

#include "datadir/SchemaVersion.h"

struct ToolRun;

// The steps that bring a store up in place, keeping its data: each takes a
// store of any version from `from` to `through` to version `to`. A run
// chains them from the stored version until it reaches the current one.
struct InPlaceStep {
  SchemaVersion from;
  SchemaVersion through;
  SchemaVersion to;
  void (*apply)(ToolRun& run);
};

// 85 to 87: the conflict count rewritten, the sync server told, the retired
// vendor's clients unregistered.
void upgradeInPlaceFrom85(ToolRun& run);

// In the order of their versions, each beginning where the one before it
// ends. A new schema version is one more row here, with its step: the
// current version follows from the last row.
inline constexpr std::array kInPlaceSteps{
    InPlaceStep{85, 87, 88, &upgradeInPlaceFrom85},
};

// The one schema version a run writes.
inline constexpr SchemaVersion CurrentSchemaVersion = kInPlaceSteps.back().to;

namespace schema_steps_detail {
constexpr bool stepsChain() {
  for (std::size_t i = 0; i < kInPlaceSteps.size(); ++i) {
    const InPlaceStep& step = kInPlaceSteps[i];
    if (step.from > step.through || step.through >= step.to) return false;
    if (i + 1 < kInPlaceSteps.size() && kInPlaceSteps[i + 1].from != step.to) return false;
  }
  return true;
}
}  // namespace schema_steps_detail

static_assert(schema_steps_detail::stepsChain(),
              "every in-place step must move up and begin where the one before it ends");
