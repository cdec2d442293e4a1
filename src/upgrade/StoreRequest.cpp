#include <algorithm>
#include <string>
#include <vector>

#include "base/WbFileManager.h"
#include "base/WbPreferences.h"
#include "base/platform/WbFileCreationMask.h"
#include "base/platform/WbStandardStreams.h"
#include "corvane/KVRLog.h"
#include "corvane/KVRPaths.h"
#include "datadir/RecordedRunEffects.h"
#include "logging/StoreliftLog.h"
#include "upgrade/RealRunEffects.h"
#include "upgrade/RunSequence.h"
#include "upgrade/StoreReport.h"
#include "upgrade/StoreRequest.h"
#include "upgrade/ToolOptions.h"
#include "upgrade/ToolRun.h"

namespace {

// The command line's say over the log, for this run: --verbose shows
// everything, the traces included, and --quiet leaves only the errors; the
// framework's threshold from CORVANE_LOG_LEVEL decides otherwise.
void applyVerbosity(LogVerbosity verbosity) {
  switch (verbosity) {
    case LogVerbosity::Default:
      break;
    case LogVerbosity::Verbose:
      _KVRLogLevel = kLogTrace;
      StoreliftTurnDebugTracesOn();
      break;
    case LogVerbosity::Quiet:
      _KVRLogLevel = std::max(_KVRLogLevel, static_cast<int>(kLogError));
      break;
  }
}

WbString ignoredWordLine(const IgnoredWord& ignored) {
  return ignored.value
             ? WbString::displayStringWithFormat("ignoring unknown argument %@ and its value %@",
                                                 ignored.word, *ignored.value)
             : WbString::displayStringWithFormat("ignoring unknown argument %@", ignored.word);
}

// The looks log nothing, so the warnings the run would log about its own
// command line and preferences go to standard error, unless --quiet.
void tellOfIgnoredInputs(const ToolOptions& options) {
  if (options.verbosity == LogVerbosity::Quiet) return;
  std::string lines;
  for (const IgnoredWord& ignored : options.ignoredWords) {
    lines += "storelift: " + ignoredWordLine(ignored).utf8Lossy() + "\n";
  }
  if (const auto path = KfPreferencesTakeOversizedFile()) {
    lines +=
        "storelift: " +
        WbString::displayStringWithFormat(kOversizedPreferencesFormat, *path,
                                          static_cast<unsigned long>(kKfPreferencesMaximumFileSize))
            .utf8Lossy() +
        "\n";
  }
  (void)wb::writeToStandardError(lines);
}

}  // namespace

int runStoreRequest(const ToolOptions& options) {
  // Before anything the run creates; the options, the help and the version
  // create nothing.
  wb::restrictNewItemsToOwner();
  const Store store(options.dataDirectory ? *options.dataDirectory
                                          : _KVRDefaultDataDirectoryPath());
  WbFileManager& disk = WbFileManager::defaultManager();

  // The looks write nothing anywhere, the framework's log file included:
  // its logging is switched off, not started.
  if (options.request == ToolRequest::Status || options.request == ToolRequest::DryRun) {
    KVRInitializeLogging(0);
    tellOfIgnoredInputs(options);
    if (options.request == ToolRequest::Status) return reportStatus(store, disk, options);
    // The one choice of the run's effects: a dry run records them.
    RecordedRunEffects recorded(disk);
    ToolRun run(store, recorded, options.whackNot);
    return reportDryRun(run, recorded, options);
  }
  KVRInitializeLogging(1);
  applyVerbosity(options.verbosity);
  StoreliftReportOversizedPreferences();
  for (const IgnoredWord& ignored : options.ignoredWords) {
    if (ignored.value) {
      STORELIFT_LOG(kLogWarning, "ignoring unknown argument %@ and its value %@", ignored.word,
                    *ignored.value);
    } else {
      STORELIFT_LOG(kLogWarning, "ignoring unknown argument %@", ignored.word);
    }
  }
  RealRunEffects effects(disk);
  ToolRun run(store, effects, options.whackNot);
  return runOnStore(run, options);
}
