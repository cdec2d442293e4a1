#pragma once

#include <optional>
#include <string_view>

#include "corvane/KVRDatabaseCheck.h"
#include "datadir/VersionFile.h"
#include "upgrade/SchemaSteps.h"

// What a run does with the store. The run, --status, --dry-run and the line
// a run ends with all take the route and its name from here.
enum class Route {
  // At the current version: nothing to do.
  Nothing,
  // The in-place steps, from the stored version up.
  InPlace,
  // No version file, 76 to 84: the reset.
  Reset,
  // 58 and 75: cleanup.time goes, then the reset.
  CleanupThenReset,
  // 43 to 57 and 59 to 74: the fresh install.
  FreshInstall,
  // Every other value: a full whack and the rebuild from version 0.
  WipeAndRebuild,
  // The crash sentinel of a run that did not finish: the fresh install.
  FreshInstallAfterCrash,
  // -TestWhack: a full whack, and the run ends.
  TestWipe,
};

// The whack a route starts with.
enum class RouteWipe {
  None,
  Full,
  // Keeping the admin data and the client states, or full when the admin
  // database is damaged.
  KeepingUnlessDamaged,
};

struct RouteRow {
  Route route;
  // The route's one name in both JSON documents, the texts and the log;
  // scripts match on it, so a name never changes.
  std::string_view name;
  // What the route does, as --status tells it; for a KeepingUnlessDamaged
  // route, with a sound or missing admin database.
  std::string_view explanation;
  // The same with a damaged admin database; empty for the other routes.
  std::string_view explanationIfDamaged;
  RouteWipe wipe;
  // -WhackNot holds the route back: it changes nothing, and the store stays
  // where it is.
  bool heldBackByWhackNot;
};

// The names the reports give where a run takes no route. --status: the run
// would refuse the store (another account's, or not a store), or fail before
// it changed anything. --dry-run: the run ends before it chooses a route.
inline constexpr std::string_view kRefusedRouteName = "refused";
inline constexpr std::string_view kFailingRouteName = "fails";
inline constexpr std::string_view kNoRouteName = "none";

[[nodiscard]] const RouteRow& routeRow(Route route);

// The route a run takes, in the order it decides: a leftover crash sentinel
// first, then -TestWhack; nothing when the stored version decides.
[[nodiscard]] std::optional<Route> routeBeforeTheVersion(bool crashSentinelFound, bool testWhack);
// The route of a stored version.
[[nodiscard]] Route routeFor(const StoredVersion& stored);
// The in-place step that starts at the version; nothing when none does.
[[nodiscard]] const InPlaceStep* inPlaceStepFrom(SchemaVersion version);
// Whether the route changes nothing because of -WhackNot.
[[nodiscard]] bool heldBack(Route route, bool whackNot);

// How a route ended when it did not raise: taken to its end, or held back
// by -WhackNot before its wipe.
enum class RouteOutcome { Taken, HeldBack };

// The wipe a route starts with once the admin database has been looked at.
// A wipe that keeps the admin database unless it is damaged cannot be chosen
// for a database that cannot be judged: the run fails before it, changing
// nothing (FailsBeforeTheWipe), and the next run looks again.
enum class WipeChoice { None, Full, Keeping, FailsBeforeTheWipe };
[[nodiscard]] WipeChoice wipeFor(Route route, KVRDatabaseVerdict::Condition adminDatabase);
