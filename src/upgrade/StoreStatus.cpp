#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/WbDisplayText.h"
#include "base/WbException.h"
#include "base/WbFileIO.h"
#include "base/WbProcessInfo.h"
#include "base/platform/WbAccount.h"
#include "corvane/KVRDatabaseCheck.h"
#include "datadir/DataDirectoryLock.h"
#include "datadir/DryRunRecorder.h"
#include "datadir/VersionFile.h"
#include "datadir/WhackDataDirectory.h"
#include "upgrade/RemovedCounts.h"
#include "upgrade/RouteTable.h"
#include "upgrade/StandardOutput.h"
#include "upgrade/StoreReport.h"

namespace {

using nlohmann::json;

// What the look works on: no effects, since it changes nothing.
struct Look {
  const Store& store;
  WbFileManager& files;
  bool whackNot;
};

// What a run would do now, as the report names it.
struct Verdict {
  std::string route;
  std::string explanation;
  int exitStatus = kStatusNothingToDo;
  // The whack the route starts with, when it has one.
  std::optional<WhackKind> whack;
};

std::string utf8(const WbString& text) { return text.utf8Lossy(); }

json ownerOf(const Look& run, bool& ours, bool& exists) {
  const auto attributes = run.files.attributesOfItemAtPath(
      run.store.root().stringByAppendingPathComponent("."), nullptr);
  exists = attributes.has_value();
  if (!attributes) return nullptr;
  const WbString owner = attributes->fileOwnerAccountName();
  ours = attributes->ownerID == WbThisAccountID() || owner.isEqualToString(WbUserName());
  return utf8(owner);
}

// The look's one catch: a read that fails is a fact the report states, not
// the end of the report. Answers the failure's reason, nothing when the
// read went through.
template <typename Read>
std::optional<WbString> failureOf(Read read) {
  try {
    read();
  } catch (const WbException& exception) {
    return exception.reason();
  }
  return std::nullopt;
}

json versionFileOf(const Look& run, std::optional<StoredVersion>& stored) {
  json file = {{"exists", false}, {"text", nullptr}, {"value", nullptr}, {"error", nullptr}};
  if (const auto reason = failureOf([&] { stored = readStoredVersion(run.store); })) {
    file["exists"] = true;
    file["error"] = utf8(*reason);
    return file;
  }
  if (!stored->fileExists) return file;
  file["exists"] = true;
  file["value"] = stored->value;
  // The text as it is, for a person to compare with the value read from it.
  constexpr std::size_t kShown = 64;
  if (const auto bytes = wb::readRegularFilePrefix(
          run.store.path(store_names::kVersionFile).fileSystemRepresentation(), kShown)) {
    file["text"] = *bytes;
  }
  return file;
}

json adminDatabaseOf(const Look& run, KVRDatabaseVerdict& verdict) {
  verdict = _KVRCheckAdminDatabaseAtPathReadOnly(run.store.path(store_names::kAdminDatabase));
  const char* state = "unreadable";
  switch (verdict.condition) {
    case KVRDatabaseVerdict::Condition::Absent:
      state = "missing";
      break;
    case KVRDatabaseVerdict::Condition::Sound:
      state = "sound";
      break;
    case KVRDatabaseVerdict::Condition::Damaged:
      state = "damaged";
      break;
    case KVRDatabaseVerdict::Condition::Unknown:
      break;
  }
  return {{"state", state},
          {"reason", verdict.reason.empty() ? json(nullptr) : json(utf8(verdict.reason))}};
}

Verdict failing(std::string_view name, std::string explanation) {
  return {std::string(name), std::move(explanation), kStatusWouldFail, {}};
}

// The run's own route, held back and given its wipe by the same decisions
// the run takes: the route table's.
Verdict routeVerdict(const Look& run, Route route, const KVRDatabaseVerdict& database) {
  const RouteRow& row = routeRow(route);
  // Held back, the route looks at nothing, the admin database included.
  if (heldBack(route, run.whackNot)) {
    const char* explanation = "held back by -WhackNot; the run would end with 1";
    if (route == Route::FreshInstallAfterCrash) {
      explanation =
          "held back by -WhackNot; the run would change nothing, end with 0 and leave the crash "
          "sentinel";
    } else if (route == Route::CleanupThenReset) {
      explanation =
          "cleanup.time goes, then -WhackNot holds the reset back; the run would end with 1";
    }
    return {std::string(row.name), explanation, kStatusWouldFail, {}};
  }
  Verdict verdict{std::string(row.name),
                  std::string(row.explanation),
                  route == Route::Nothing ? kStatusNothingToDo : kStatusWouldChange,
                  {}};
  switch (wipeFor(route, database.condition)) {
    case WipeChoice::None:
      // The in-place steps open the database as the look did.
      if (route == Route::InPlace && database.condition == KVRDatabaseVerdict::Condition::Unknown) {
        return failing(kFailingRouteName,
                       "the admin database cannot be read now; the run would end with 1");
      }
      break;
    case WipeChoice::Full:
      // A route that keeps the admin database unless damaged found it so.
      if (row.wipe == RouteWipe::KeepingUnlessDamaged) {
        verdict.explanation = row.explanationIfDamaged;
      }
      verdict.whack = WhackKind::Full;
      break;
    case WipeChoice::Keeping:
      verdict.whack = WhackKind::Keeping;
      break;
    case WipeChoice::FailsBeforeTheWipe:
      return failing(kFailingRouteName,
                     "the admin database cannot be judged now; the run would end with 1");
  }
  return verdict;
}

// What the route's wipe would clear, counted by the wipe itself on a dry
// run's file manager, so that the figures are the ones the run reports.
std::optional<WhackResult> whackCounts(const Look& run, WhackKind kind) {
  DryRunRecorder recorder(run.files);
  std::optional<WhackResult> counted;
  // A wipe that would fail clears what it clears before it fails; the
  // report then gives no figures rather than a part.
  if (failureOf([&] { counted = whackDataDirectory(run.store, recorder, kind); })) return {};
  return counted;
}

// A string of the report as a line shows it: paths, names and reasons may
// hold anything, and must neither end the line nor reach the terminal as a
// control sequence.
std::string shown(const json& value) { return wb::displayEscapedUTF8(value.get<std::string>()); }

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

std::string textOf(const json& report) {
  const auto orNone = [](const json& value, const char* none) {
    return value.is_null() ? std::string(none) : value.is_string() ? shown(value) : value.dump();
  };
  std::string text = "data directory: " + shown(report["dataDirectory"]) + "\n";
  text += "owner: " + orNone(report["owner"], "(the directory does not exist)");
  if (!report["owner"].is_null()) {
    text += report["ownedByThisAccount"].get<bool>() ? " (this account)" : " (another account)";
  }
  text += "\n";
  const json& file = report["versionFile"];
  if (!file["error"].is_null()) {
    text += "version file: unreadable: " + shown(file["error"]) + "\n";
  } else if (!file["exists"].get<bool>()) {
    text += "version file: none\n";
  } else {
    text += "version file: " +
            (file["text"].is_null() ? std::string("(not readable as text)")
                                    : quoted(shown(file["text"]))) +
            ", read as " + file["value"].dump() + "\n";
  }
  text += std::string("crash sentinel: ") +
          (report["crashSentinel"].get<bool>() ? "present (the last run did not finish)" : "none") +
          "\n";
  text += "another run: " +
          (report["heldBy"].is_null() ? std::string("none") : "pid " + report["heldBy"].dump()) +
          "\n";
  const json& database = report["adminDatabase"];
  text += "admin database: " + database["state"].get<std::string>();
  if (!database["reason"].is_null()) text += " (" + shown(database["reason"]) + ")";
  text += "\n";
  text += "route: " + report["route"].get<std::string>() + ": " +
          report["explanation"].get<std::string>() + "\n";
  if (!report["entriesToRemove"].is_null()) {
    text += "the wipe would remove: " +
            removedCountsText(report["entriesToRemove"].get<std::size_t>(),
                              report["filesToRemove"].get<std::size_t>()) +
            "\n";
  }
  return text;
}

}  // namespace

int reportStatus(const Store& store, WbFileManager& files, const ToolOptions& options) {
  const Look run{store, files, options.whackNot};
  const bool json_ = options.json;
  const bool testWhack = options.testWhack;
  bool ours = true;
  bool exists = false;
  json report;
  report["formatVersion"] = kReportFormatVersion;
  report["dataDirectory"] = utf8(run.store.root());
  report["owner"] = ownerOf(run, ours, exists);
  report["ownedByThisAccount"] = exists ? json(ours) : json(nullptr);
  std::optional<StoredVersion> stored;
  report["versionFile"] = versionFileOf(run, stored);
  const bool sentinel =
      run.files.attributesOfItemAtPath(run.store.path(store_names::kCrashSentinel), nullptr)
          .has_value();
  report["crashSentinel"] = sentinel;
  const long holder = DataDirectoryLock::holderOf(run.store);
  report["heldBy"] = holder != 0 ? json(holder) : json(nullptr);
  KVRDatabaseVerdict database;
  report["adminDatabase"] = adminDatabaseOf(run, database);

  std::optional<Route> route = routeBeforeTheVersion(sentinel, testWhack);
  if (!route && stored) route = routeFor(*stored);
  Verdict verdict = route ? routeVerdict(run, *route, database)
                          : failing(kFailingRouteName,
                                    "the version file cannot be read; the run would end with 1");
  const auto entries = exists ? run.files.contentsOfDirectoryAtPath(run.store.root(), nullptr)
                              : std::optional<std::vector<WbString>>(std::vector<WbString>{});
  if (exists && !ours) {
    verdict = failing(kRefusedRouteName,
                      "the store belongs to another account; the run would end with 1");
  } else if (verdict.whack && entries && looksLikeSomebodysFiles(*entries)) {
    verdict = failing(kRefusedRouteName,
                      "the directory does not look like a Corvane data directory; the run would "
                      "end with 1");
  }
  report["route"] = verdict.route;
  report["explanation"] = verdict.explanation;
  report["wouldChange"] = verdict.exitStatus == kStatusWouldChange;
  report["exitStatus"] = verdict.exitStatus;
  report["entriesToRemove"] = nullptr;
  report["filesToRemove"] = nullptr;
  if (verdict.whack && entries) {
    if (const auto cleared = whackCounts(run, *verdict.whack)) {
      report["entriesToRemove"] = cleared->entriesCleared;
      report["filesToRemove"] = cleared->filesRemoved;
    }
  }
  const std::string out =
      json_ ? report.dump(2, ' ', false, json::error_handler_t::replace) + "\n" : textOf(report);
  if (!writeToStandardOutput(out)) return kStatusWouldChange;
  return verdict.exitStatus;
}
