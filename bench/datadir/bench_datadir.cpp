// Builds a large store and wipes it, so that the wipe can be timed side by
// side with rm -rf and find on the same tree (see compare.sh).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "datadir/WhackDataDirectory.h"

namespace {

// EEXIST is accepted, so populate can run again over a tree it made before. Any other failure ends
// the program with status 1. mkdir makes one level only, so parents must be created first.
void makeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

// An existing file is truncated and written again, so a second run leaves the same six bytes in
// it.
void makeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  const std::string_view content = "state\n";
  const bool written =
      ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  ::close(fd);
  if (!written) std::exit(1);
}

// 40 characters without an extension: a client state the thinning keeps.
std::string stateName(int client, int item) {
  // Two zero-padded fields of 20 digits and the terminating NUL need exactly 41 bytes.
  char name[41];
  std::snprintf(name, sizeof name, "%020d%020d", client, item);
  return name;
}

// With ITEMS at 10, a client adds 3 directories and 33 files: 5 segment files, 1 change marker, 1
// clientname.txt, 10 states or leftovers and 16 cache files.
void populate(const std::string& store, int clients, int itemsPerClient) {
  makeDirectory(store);
  for (const char* file : {"admin.syncdb", "data.version", "conflict.count", "corvane.log"}) {
    makeFile(store + "/" + file);
  }
  makeDirectory(store + "/TFSM");
  makeDirectory(store + "/ClientsWithChanges");
  makeDirectory(store + "/clientdata");
  for (int c = 0; c < clients; ++c) {
    const std::string segment = store + "/TFSM/class" + std::to_string(c);
    makeDirectory(segment);
    for (int i = 0; i < itemsPerClient / 2; ++i) makeFile(segment + "/r" + std::to_string(i));
    makeFile(store + "/ClientsWithChanges/client" + std::to_string(c));

    const std::string client = store + "/clientdata/client" + std::to_string(c);
    makeDirectory(client);
    makeFile(client + "/clientname.txt");
    // Even indexes get the .tmp suffix, so an odd count has one more leftover: 5 items make 3
    // leftovers and 2 kept states.
    for (int i = 0; i < itemsPerClient; ++i) {
      // Half are kept states, half are leftovers the thinning removes.
      makeFile(client + "/" + (i % 2 ? stateName(c, i) : stateName(c, i) + ".tmp"));
    }
    const std::string cache = client + "/cache";
    makeDirectory(cache);
    for (int i = 0; i < 16; ++i) makeFile(cache + "/c" + std::to_string(i));
  }
}

int usage() {
  std::fputs(
      "usage: bench_datadir populate DIR CLIENTS ITEMS\n"
      "       bench_datadir wipe DIR full|keeping\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // wipe needs four arguments counting the program name, populate exactly five; populate with four
  // falls through to the usage text.
  if (argc < 4) return usage();
  const std::string_view command = argv[1];
  if (command == "populate" && argc == 5) {
    populate(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    return 0;
  }
  if (command == "wipe") {
    (void)whackDataDirectory(
        Store(WbString(argv[2])), WbFileManager::defaultManager(),
        std::string_view(argv[3]) == "full" ? WhackKind::Full : WhackKind::Keeping);
    return 0;
  }
  return usage();
}
