/*
 * Turns the command line into one of the program's actions and answers its exit status. Help,
 * version and usage errors end before a store is chosen; --status and --dry-run get a ToolRun with
 * logging off, and a plain run goes to runOnStore with logging on.
 */
#include "upgrade/ToolMain.h"

#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "base/WbFileManager.h"
#include "corvane/KVRLog.h"
#include "corvane/KVRPaths.h"
#include "logging/StoreliftLog.h"
#include "upgrade/RunSequence.h"
#include "upgrade/StoreReport.h"
#include "upgrade/ToolOptions.h"
#include "upgrade/ToolRun.h"
#include "upgrade/ToolUsage.h"

// The umask comes first so that files created later are closed to group and others: mode 0666
// becomes 0600.
int toolMain(int argc, const char* const* argv) {
  ::umask(077);
  std::vector<WbString> commandLine;
  commandLine.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
  for (int i = 0; i < argc; ++i) commandLine.emplace_back(argv[i]);
  // A directory option with no value raises here, and the exception passes to the caller.
  const ToolOptions options = parseToolOptions(commandLine);
  switch (options.request) {
    case ToolRequest::Help:
      return printToolUsage() ? 0 : 1;
    case ToolRequest::Version:
      return printToolVersion() ? 0 : 1;
    case ToolRequest::UsageError:
      printUsageError(options.usageError);
      return 2;
    case ToolRequest::Status:
    case ToolRequest::DryRun:
    case ToolRequest::Run:
      break;
  }
  ToolRun run(
      Store(options.dataDirectory ? *options.dataDirectory : _KVRDefaultDataDirectoryPath()),
      WbFileManager::defaultManager(), options.whackNot);

  // The looks write nothing anywhere, the framework's log file included:
  // its logging is switched off, not started.
  if (options.request == ToolRequest::Status || options.request == ToolRequest::DryRun) {
    KVRInitializeLogging(0);
    for (const WbString& word : options.ignoredWords) {
      // Standard error, so that the JSON on standard output stays parseable.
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
