/*
 * Decides from constant tables which route a run takes, whether -WhackNot holds it back and which
 * wipe it starts with. The crash sentinel and -TestWhack are weighed first; when neither applies,
 * the stored version is matched against the in-place steps and then the rebuilt ranges. The chosen
 * route's row then answers the hold-back and the wipe, the latter together with the state of the
 * admin database. Nothing here touches the store, and compile-time checks guard the tables' order,
 * names and ranges.
 */
#include "upgrade/RouteTable.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::string_view kKeptExplanation =
    "the admin data and the client states stay, clients are sent into a refresh";
constexpr std::string_view kDamagedExplanation = "the damaged admin database goes with the rest";

// In the order of the enumeration, which routeRow relies on.
constexpr std::array<RouteRow, 8> kRouteRows{{
    {Route::Nothing, "nothing", "the store is at the current version", "", RouteWipe::None, false},
    {Route::InPlace, "in-place", "the in-place steps up to the current version; nothing is wiped",
     "", RouteWipe::None, false},
    {Route::Reset, "reset", kKeptExplanation, kDamagedExplanation, RouteWipe::KeepingUnlessDamaged,
     true},
    {Route::CleanupThenReset, "cleanup-then-reset",
     "cleanup.time goes; the admin data and the client states stay, clients are sent into a "
     "refresh",
     "cleanup.time goes; the damaged admin database goes with the rest",
     RouteWipe::KeepingUnlessDamaged, true},
    {Route::FreshInstall, "fresh-install", "fresh installation", "", RouteWipe::Full, true},
    {Route::WipeAndRebuild, "wipe-and-rebuild",
     "a version outside the known ranges: wipe and rebuild", "", RouteWipe::Full, false},
    {Route::FreshInstallAfterCrash, "fresh-install-after-crash",
     "the last run did not finish: fresh installation", "", RouteWipe::Full, true},
    {Route::TestWipe, "test-wipe", "wipe for -TestWhack", "", RouteWipe::Full, false},
}};

// A row out of place would hand a route another one's wipe. A row too few fails as well: the
// zeroed last entry reads as Nothing.
constexpr bool rowsInEnumerationOrder() {
  for (std::size_t i = 0; i < kRouteRows.size(); ++i) {
    if (static_cast<std::size_t>(kRouteRows[i].route) != i) return false;
  }
  return true;
}
static_assert(rowsInEnumerationOrder());

// Scripts match on the names: one word each, of lower-case letters and
// hyphens, and no two alike.
constexpr bool namesAreDistinctWords() {
  for (std::size_t i = 0; i < kRouteRows.size(); ++i) {
    const std::string_view name = kRouteRows[i].name;
    if (name.empty()) return false;
    for (const char c : name) {
      if ((c < 'a' || c > 'z') && c != '-') return false;
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (kRouteRows[j].name == name) return false;
    }
  }
  return true;
}
static_assert(namesAreDistinctWords());

// Both ends belong to the range, so 58 to 58 is one version. The first match wins, so ranges must
// not overlap.
struct VersionRange {
  SchemaVersion low;
  SchemaVersion high;
  Route route;
};

// The stored versions that are rebuilt rather than brought up in place.
// The in-place steps and the current version route themselves; every value
// outside all of them is whacked and rebuilt.
constexpr std::array<VersionRange, 5> kRebuiltVersions{{
    {43, 57, Route::FreshInstall},
    {58, 58, Route::CleanupThenReset},
    {59, 74, Route::FreshInstall},
    {75, 75, Route::CleanupThenReset},
    {76, 84, Route::Reset},
}};

// Keeps the two tables apart, given that the first in-place step has the lowest start.
constexpr bool rebuiltVersionsBelowTheSteps() {
  return std::ranges::all_of(kRebuiltVersions, [](const VersionRange& range) {
    return range.low <= range.high && range.high < kInPlaceSteps.front().from;
  });
}
static_assert(rebuiltVersionsBelowTheSteps());

}  // namespace

// An enumerator beyond the table makes at() throw instead of reading past its end.
const RouteRow& routeRow(Route route) { return kRouteRows.at(static_cast<std::size_t>(route)); }

std::optional<Route> routeBeforeTheVersion(bool crashSentinelFound, bool testWhack) {
  if (crashSentinelFound) return Route::FreshInstallAfterCrash;
  if (testWhack) return Route::TestWipe;
  return std::nullopt;
}

Route routeFor(const StoredVersion& stored) {
  // Asked first, because without a file the value says nothing about the store.
  if (!stored.fileExists) return Route::Reset;
  if (stored.value == CurrentSchemaVersion) return Route::Nothing;
  if (inPlaceStepFrom(stored.value) != nullptr) return Route::InPlace;
  const auto range = std::ranges::find_if(kRebuiltVersions, [&](const VersionRange& candidate) {
    return candidate.low <= stored.value && stored.value <= candidate.high;
  });
  // For example, 80 lies within 76 to 84 and gives Reset, while 42 lies in no range and gives
  // WipeAndRebuild.
  return range == kRebuiltVersions.end() ? Route::WipeAndRebuild : range->route;
}

const InPlaceStep* inPlaceStepFrom(SchemaVersion version) {
  const auto step = std::ranges::find_if(kInPlaceSteps, [&](const InPlaceStep& candidate) {
    return candidate.from <= version && version <= candidate.through;
  });
  // Points into the constant table, so the caller never frees it.
  return step == kInPlaceSteps.end() ? nullptr : &*step;
}

// A route whose row says false, such as WipeAndRebuild, goes ahead despite -WhackNot.
bool heldBack(Route route, bool whackNot) { return whackNot && routeRow(route).heldBackByWhackNot; }

// The database's condition counts only for KeepingUnlessDamaged rows: FreshInstall answers Full
// even for Unknown, while Reset answers Keeping for Absent and Full for Damaged.
WipeChoice wipeFor(Route route, KVRDatabaseVerdict::Condition adminDatabase) {
  switch (routeRow(route).wipe) {
    case RouteWipe::None:
      return WipeChoice::None;
    case RouteWipe::Full:
      return WipeChoice::Full;
    case RouteWipe::KeepingUnlessDamaged:
      break;
  }
  switch (adminDatabase) {
    case KVRDatabaseVerdict::Condition::Unknown:
      return WipeChoice::FailsBeforeTheWipe;
    case KVRDatabaseVerdict::Condition::Damaged:
      return WipeChoice::Full;
    case KVRDatabaseVerdict::Condition::Absent:
    case KVRDatabaseVerdict::Condition::Sound:
      break;
  }
  return WipeChoice::Keeping;
}
