#include <unistd.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/WbDisplayText.h"
#include "base/WbException.h"
#include "base/WbFileIO.h"
#include "base/WbProcessInfo.h"
#include "corvane/KVRDatabaseCheck.h"
#include "datadir/DataDirectoryLock.h"
#include "datadir/DryRunRecorder.h"
#include "datadir/VersionFile.h"
#include "datadir/WhackDataDirectory.h"
#include "upgrade/RemovedCounts.h"
#include "upgrade/SchemaDispatch.h"
#include "upgrade/StandardOutput.h"
#include "upgrade/StoreReport.h"

namespace {

using nlohmann::json;

// What a run would do now, as the report names it.
struct Verdict {
  std::string route;
  std::string explanation;
  bool wouldChange = false;
  // The whack the route starts with, when it has one.
  std::optional<WhackKind> whack;
};

std::string utf8(const WbString& text) { return text.utf8Lossy(); }

json ownerOf(const ToolRun& run, bool& ours, bool& exists) {
  const auto attributes = run.files.attributesOfItemAtPath(
      run.store.root().stringByAppendingPathComponent("."), nullptr);
  exists = attributes.has_value();
  if (!attributes) return nullptr;
  const WbString owner = attributes->fileOwnerAccountName();
  ours = attributes->ownerID == ::geteuid() || owner.isEqualToString(WbUserName());
  return utf8(owner);
}

json versionFileOf(const ToolRun& run, std::optional<StoredVersion>& stored) {
  json file = {{"exists", false}, {"text", nullptr}, {"value", nullptr}, {"error", nullptr}};
  try {
    stored = readStoredVersion(run.store);
  } catch (const WbException& exception) {
    file["exists"] = true;
    file["error"] = utf8(exception.reason());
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

json adminDatabaseOf(const ToolRun& run, KVRDatabaseVerdict& verdict) {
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

Verdict rebuildVerdict(const ToolRun& run, const char* route, const char* explanation,
                       WhackKind kind) {
  if (run.whackNot) return {route, "held back by -WhackNot; the run would end with 1", false, {}};
  return {route, explanation, true, kind};
}

Verdict resetVerdict(const ToolRun& run, const char* route, const KVRDatabaseVerdict& database) {
  switch (database.condition) {
    case KVRDatabaseVerdict::Condition::Unknown:
      return {
          "fails", "the admin database cannot be judged now; the run would end with 1", false, {}};
    case KVRDatabaseVerdict::Condition::Damaged:
      return rebuildVerdict(run, route, "the damaged admin database goes with the rest",
                            WhackKind::Full);
    case KVRDatabaseVerdict::Condition::Absent:
    case KVRDatabaseVerdict::Condition::Sound:
      break;
  }
  return rebuildVerdict(run, route,
                        "the admin data and the client states stay, clients are "
                        "sent into a refresh",
                        WhackKind::Keeping);
}

Verdict routeVerdict(const ToolRun& run, bool sentinel, bool testWhack,
                     const std::optional<StoredVersion>& stored,
                     const KVRDatabaseVerdict& database) {
  if (sentinel) {
    return rebuildVerdict(run, "fresh-install-after-crash",
                          "the last run did not finish: fresh installation", WhackKind::Full);
  }
  if (testWhack) return {"test-wipe", "wipe for -TestWhack", true, WhackKind::Full};
  if (!stored)
    return {"fails", "the version file cannot be read; the run would end with 1", false, {}};
  switch (routeFor(*stored)) {
    case UpgradeRoute::Nothing:
      return {"nothing", "the store is at 88", false, {}};
    case UpgradeRoute::InPlace:
      // The in-place steps open the database as the look did.
      if (database.condition == KVRDatabaseVerdict::Condition::Unknown) {
        return {
            "fails", "the admin database cannot be read now; the run would end with 1", false, {}};
      }
      return {"in-place", "in place from 85 to 87", true, {}};
    case UpgradeRoute::Reset:
      return resetVerdict(run, "reset", database);
    case UpgradeRoute::CleanupThenReset:
      return resetVerdict(run, "cleanup-then-reset", database);
    case UpgradeRoute::FreshInstall:
      return rebuildVerdict(run, "fresh-install", "fresh installation", WhackKind::Full);
    case UpgradeRoute::WhackAndRebuild:
      return {"wipe-and-rebuild", "a version outside the known ranges: wipe and rebuild", true,
              WhackKind::Full};
  }
  return {"nothing", "", false, {}};
}

// What the route's wipe would clear, counted by the wipe itself on a dry
// run's file manager, so that the figures are the ones the run reports.
std::optional<WhackResult> whackCounts(const ToolRun& run, WhackKind kind) {
  DryRunRecorder recorder(run.files);
  try {
    return whackDataDirectory(run.store, recorder, kind);
  } catch (const WbException&) {
    return std::nullopt;
  }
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

int reportStatus(ToolRun& run, bool json_, bool testWhack) {
  bool ours = true;
  bool exists = false;
  json report;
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

  Verdict verdict = routeVerdict(run, sentinel, testWhack, stored, database);
  const auto entries = exists ? run.files.contentsOfDirectoryAtPath(run.store.root(), nullptr)
                              : std::optional<std::vector<WbString>>(std::vector<WbString>{});
  if (exists && !ours) {
    verdict = {
        "refused", "the store belongs to another account; the run would end with 1", false, {}};
  } else if (verdict.whack && entries && looksLikeSomebodysFiles(*entries)) {
    verdict = {"refused",
               "the directory does not look like a Corvane data directory; the run would end "
               "with 1",
               false,
               {}};
  }
  report["route"] = verdict.route;
  report["explanation"] = verdict.explanation;
  report["wouldChange"] = verdict.wouldChange;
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
  if (!writeToStandardOutput(out)) return 1;
  return verdict.wouldChange ? 1 : 0;
}
