/*
 * Turns the raw arguments into strings, lets parseToolOptions settle the request, answers help,
 * version and usage errors itself, and hands status, dry run and real run alike to
 * runStoreRequest.
 */
#include "upgrade/ToolMain.h"

#include <vector>

#include "upgrade/StoreRequest.h"
#include "upgrade/ToolOptions.h"
#include "upgrade/ToolUsage.h"

int toolMain(int argc, const char* const* argv) {
  std::vector<WbString> commandLine;
  // A negative argc would become a huge size in the cast.
  commandLine.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
  for (int i = 0; i < argc; ++i) commandLine.emplace_back(argv[i]);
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
  return runStoreRequest(options);
}
