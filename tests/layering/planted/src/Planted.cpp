#include "upgrade/Planted.h"

#include <unistd.h>

#include <string>

// A comment may name flock(2), ::geteuid() and <sys/stat.h>.
/* So may a block comment: ::umask(077);
   over several lines: #include <fcntl.h> */
int FileOverlay::read(void* buffer, int amount) { return overlay->read(buffer, amount); }
void thrown() { WbException::raise(kName, "%s", "::raise is a method here"); }
bool ours(uid_t owner) { return owner == ::geteuid(); }
int locked(int fd) { return flock(fd, LOCK_EX); }
