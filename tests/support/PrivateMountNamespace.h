#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace testing_support {

// What a body run in a private mount namespace hands back.
using MountReport = std::map<std::string, std::string>;

// Runs body in a forked child with a mount namespace of its own, private all
// the way down: what it mounts is never seen by this process (whose clean-up
// of a temporary directory would otherwise walk into the mount) and vanishes
// with the child, however the test ends. Answers body's report; nothing when
// this process may not make such a namespace or when body answers nothing,
// which it does when a mount is not permitted. An exception that leaves body
// is thrown here again (as std::runtime_error with its message), and so is
// the end of a child that died without a report.
std::optional<MountReport> inPrivateMountNamespace(
    const std::function<std::optional<MountReport>()>& body);

// mount(2) for the tests' two kinds; each answers 0 or an errno value.
int bindMount(const std::string& source, const std::string& target);
int mountTmpfs(const std::string& target);

// Whether an errno value from mount(2) means that this machine does not let
// the tests mount at all (rather than that the test is wrong).
bool mountingRefused(int error);

}  // namespace testing_support
