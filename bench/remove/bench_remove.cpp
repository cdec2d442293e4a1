// Removes each path given on the command line through the default file
// manager, so the removal can be timed side by side with `rm -rf`.
#include <cstdio>
#include <memory>

#include "base/WbError.h"
#include "base/WbFileManager.h"
#include "base/WbString.h"

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    std::shared_ptr<WbError> error;
    if (!WbFileManager::defaultManager().removeItemAtPath(WbString(argv[i]), &error)) {
      std::fprintf(stderr, "bench_remove: %s\n",
                   error ? error->localizedDescription().utf8Lossy().c_str() : argv[i]);
      status = 1;
    }
  }
  return status;
}
