#include <nlohmann/json.hpp>
#include <string>

#include "base/WbDisplayText.h"
#include "base/WbException.h"
#include "corvane/KVRLog.h"
#include "datadir/RecordedRunEffects.h"
#include "upgrade/RouteTable.h"
#include "upgrade/RunSequence.h"
#include "upgrade/StandardOutput.h"
#include "upgrade/StoreReport.h"
#include "upgrade/ToolMain.h"

namespace {

using Kind = PlannedAction::Kind;

// The names of the "action" key, which scripts match on: they never change.
const char* actionName(Kind kind) {
  // With no default case, compilers can warn when a new kind lacks a name; the return after the
  // switch serves only values outside the enumeration.
  switch (kind) {
    case Kind::CreateDirectory:
      return "create-directory";
    case Kind::CreateFile:
      return "create-file";
    case Kind::Remove:
      return "remove";
    case Kind::Move:
      return "move";
    case Kind::Write:
      return "write";
    case Kind::UnregisterClient:
      return "unregister-client";
    case Kind::RefreshClient:
      return "refresh-client";
    case Kind::ImportClients:
      return "import-clients";
    case Kind::PostNotification:
      return "post-notification";
    case Kind::Warning:
      return "warning";
    case Kind::Failure:
      return "failure";
  }
  return "failure";
}

std::string textOf(const WbString& string) { return string.utf8Lossy(); }

// Paths, client identifiers and reasons as a line shows them: a name that
// holds a line feed must not forge an action of its own.
std::string shown(const WbString& string) { return wb::displayEscaped(string).utf8Lossy(); }

std::string lineFor(const PlannedAction& action) {
  std::string subject = shown(action.subject);
  switch (action.kind) {
    case Kind::CreateDirectory:
      return "create directory " + subject;
    case Kind::CreateFile:
      return "create file " + subject;
    case Kind::Remove:
      return "remove " + subject;
    case Kind::Move:
      return "move " + subject + " to " + shown(action.object);
    case Kind::Write:
      return "write " + subject + (action.object.empty() ? "" : ": " + shown(action.object));
    case Kind::UnregisterClient:
      return "unregister client " + subject;
    case Kind::RefreshClient:
      return "mark client " + subject + " for refresh";
    case Kind::ImportClients:
      return "import " + std::to_string(action.count) +
             (action.count == 1 ? " client from " : " clients from ") + subject + " into " +
             shown(action.object);
    case Kind::PostNotification:
      return "post notification " + subject;
    case Kind::Warning:
      return "warning: " + subject;
    case Kind::Failure:
      return "fail: " + subject;
  }
  return subject;
}

// The keys beside "action" depend on the kind, so a reader must look at "action" first. A new kind
// needs a case here as well as in actionName and lineFor, or its entry carries no details.
nlohmann::json jsonFor(const PlannedAction& action) {
  nlohmann::json entry{{"action", actionName(action.kind)}};
  switch (action.kind) {
    case Kind::CreateDirectory:
    case Kind::CreateFile:
    case Kind::Remove:
      entry["path"] = textOf(action.subject);
      break;
    case Kind::Move:
      entry["path"] = textOf(action.subject);
      entry["to"] = textOf(action.object);
      break;
    case Kind::Write:
      entry["path"] = textOf(action.subject);
      entry["content"] = textOf(action.object);
      // Given only in JSON; the text line for a write does not show it.
      entry["replaces"] = action.replaces;
      break;
    case Kind::UnregisterClient:
    case Kind::RefreshClient:
      entry["client"] = textOf(action.subject);
      break;
    case Kind::ImportClients:
      entry["path"] = textOf(action.subject);
      entry["database"] = textOf(action.object);
      entry["count"] = action.count;
      break;
    case Kind::PostNotification:
      entry["name"] = textOf(action.subject);
      break;
    case Kind::Warning:
    case Kind::Failure:
      entry["message"] = textOf(action.subject);
      break;
  }
  return entry;
}

nlohmann::json storedVersionJson(const std::optional<StoredVersion>& stored) {
  // JSON null means no version was noted, as when the ownership check ends the run early. That
  // differs from a missing version file, which gives an object with "file" false.
  if (!stored) return nullptr;
  if (!stored->fileExists) return {{"file", false}, {"value", nullptr}};
  return {{"file", true}, {"value", stored->value}};
}

std::string versionText(const std::optional<StoredVersion>& stored) {
  if (!stored) return "version not read";
  if (!stored->fileExists) return "no version file";
  return "version " + std::to_string(stored->value);
}

std::string report(const ToolRun& run, const DryRunRecorder& recorder, int exitStatus, bool json) {
  const std::string route(run.route ? routeRow(*run.route).name : kNoRouteName);
  if (json) {
    nlohmann::json actions = nlohmann::json::array();
    for (const PlannedAction& action : recorder.actions()) actions.push_back(jsonFor(action));
    const nlohmann::json document{{"formatVersion", kReportFormatVersion},
                                  {"dataDirectory", textOf(run.store.root())},
                                  {"storedVersion", storedVersionJson(run.storedVersion)},
                                  {"route", route},
                                  {"actions", std::move(actions)},
                                  {"exitStatus", exitStatus}};
    // Bytes that are not UTF-8 (a path may hold any) come out as U+FFFD
    // rather than ending the report with an exception.
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  }
  std::string text = "dry run on " + shown(run.store.root()) + ": " +
                     versionText(run.storedVersion) + ", route " + route + "\n";
  for (const PlannedAction& action : recorder.actions()) text += lineFor(action) + "\n";
  text += "exit status " + std::to_string(exitStatus) + "\n";
  return text;
}

}  // namespace

// The dry run's one catch: what would escape the run sequence.
int reportDryRun(ToolRun& run, RecordedRunEffects& effects, const ToolOptions& options) {
  // Not started, the framework's logging still writes its default level to
  // standard error and corvane.log; turned off, it writes nothing.
  KVRInitializeLogging(0);
  int exitStatus = 1;
  try {
    exitStatus = runOnStore(run, options);
  } catch (const WbException& exception) {
    // The host's last handler ends a real run that raises this far with its
    // own failure code; the dry run says why and goes on to its report.
    reportRunError(run, "%@", exception);
    exitStatus = kToolFailureStatus;
  }
  return writeToStandardOutput(report(run, effects.recorder(), exitStatus, options.json))
             ? exitStatus
             : 1;
}
