#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace testing_support {

// The account that tests drop to where permissions must matter: CI runs as
// root, and root reads and removes whatever it likes.
struct UnprivilegedUser {
  uid_t uid;
  gid_t gid;
};
UnprivilegedUser unprivilegedUser();

// Gives the path (not what is below it) to that account.
void giveToUnprivilegedUser(const std::string& path);

// The launcher as that account can run it: the build's own when the account
// can reach it, or else a copy of the launcher and the tool's libraries,
// laid out as in the build, in a directory of mode 0755 made once per test
// program. A checkout in a home of mode 0700 (root's, say) hides the build
// tree from every other account.
std::string launcherForUnprivilegedUser();

// Runs body in a forked child that has given up root for that account and
// answers the text the body returned. A child that could not drop its
// privileges, or ended without reporting, fails the test.
std::string runAsUnprivilegedUser(const std::function<std::string()>& body);

}  // namespace testing_support
