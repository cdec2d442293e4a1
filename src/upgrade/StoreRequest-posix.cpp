#include <sys/stat.h>

#include <cstdio>

#include "base/WbFileManager.h"
#include "corvane/KVRLog.h"
#include "corvane/KVRPaths.h"
#include "logging/StoreliftLog.h"
#include "upgrade/RunSequence.h"
#include "upgrade/StoreReport.h"
#include "upgrade/StoreRequest.h"
#include "upgrade/ToolRun.h"

int runStoreRequest(const ToolOptions& options) {
  // Before anything the run creates; the options, the help and the version
  // create nothing.
  ::umask(077);
  ToolRun run(
      Store(options.dataDirectory ? *options.dataDirectory : _KVRDefaultDataDirectoryPath()),
      WbFileManager::defaultManager(), options.whackNot);

  // The looks write nothing anywhere, the framework's log file included:
  // its logging is switched off, not started.
  if (options.request == ToolRequest::Status || options.request == ToolRequest::DryRun) {
    KVRInitializeLogging(0);
    for (const WbString& word : options.ignoredWords) {
      std::fprintf(stderr, "storelift: ignoring unknown argument %s\n", word.utf8Lossy().c_str());
    }
    return options.request == ToolRequest::Status
               ? reportStatus(run, options.json, options.testWhack)
               : reportDryRun(run, options);
  }
  KVRInitializeLogging(1);
  for (const WbString& word : options.ignoredWords) {
    STORELIFT_LOG(kLogWarning, "ignoring unknown argument %@", word);
  }
  return runOnStore(run, options);
}
