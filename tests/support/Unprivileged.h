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

// Runs body in a forked child that has given up root for that account and
// answers the text the body returned. A child that could not drop its
// privileges, or ended without reporting, fails the test.
std::string runAsUnprivilegedUser(const std::function<std::string()>& body);

}  // namespace testing_support
