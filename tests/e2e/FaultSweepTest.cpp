// Runs the real launcher on representative stores with one system call
// failing (EIO, ENOSPC, EACCES), the run killed, or the run stopped by
// SIGTERM, SIGINT or SIGHUP, at one invocation after another, the way SQLite
// tests its I/O layer. After each run, and after the clean run that follows
// it, the fault must have cost nothing that the store's route keeps,
// touched nothing outside the store, and the exit status must be true. A
// stopped run leaves no sentinel: the next one never takes the crash path.
//
// STORELIFT_FAULT_SWEEP=full tries every invocation with every fault;
// otherwise a fixed sample of invocations, each with one of the three stop
// signals in turn, keeps the suite's time bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Sandbox.h"
#include "StoreFixture.h"
#include "TracedRun.h"
#include "base/WbAtomicWrite.h"
#include "support/CorvaneFixtures.h"
#include "support/CurrentVersion.h"

namespace e2e_test {
namespace {

using testing_support::kCurrentVersion;

using testing_support::AdminClient;
using testing_support::linesOf;
using testing_support::listDirectory;
using testing_support::pathExists;
using testing_support::readAdminDatabase;
using testing_support::readFile;
using testing_support::TempDir;

constexpr std::chrono::seconds kRunTimeout{30};
const char kCrashPathLine[] = "Forcing fresh installation since last run of storelift failed!";
const char kSentinel[] = "storeliftCrashSentinel";

// What the store's route keeps of the admin database: at 88 every client as
// it was, since that route has nothing to do.
enum class Keeps { Nothing, EveryClientAsItWas, EveryClient, EveryClientButTheRetiredVendors };

struct StoreKind {
  const char* label;
  std::optional<std::string> version;
  bool exists;
  // Run as a plain "storelift" on the default data directory; the others
  // name their store with -DataDirectory, beside a default store of the
  // user's that must stay as it is.
  bool isDefault;
  Keeps keeps;
};

const StoreKind kStores[] = {
    {"88", kCurrentVersion, true, false, Keeps::EveryClientAsItWas},
    {"86", "86", true, true, Keeps::EveryClientButTheRetiredVendors},
    {"80", "80", true, true, Keeps::EveryClient},
    {"NoVersionFile", std::nullopt, true, true, Keeps::EveryClient},
    {"30", "30", true, false, Keeps::Nothing},
    {"95", "95", true, false, Keeps::Nothing},
    {"Fresh", std::nullopt, false, false, Keeps::Nothing},
};

// strace counts each name of a set on its own, so a group is swept one name
// at a time.
struct SyscallGroup {
  const char* label;
  std::vector<std::string> names;
};

const SyscallGroup kGroups[] = {
    {"openat", {"openat"}},
    {"read", {"read"}},
    {"pread64", {"pread64"}},
    {"write", {"write"}},
    {"pwrite64", {"pwrite64"}},
    {"fsync", {"fsync", "fdatasync"}},
    {"rename", {"renameat", "renameat2", "rename"}},
    {"unlink", {"unlinkat", "unlink"}},
    {"mkdir", {"mkdir", "mkdirat"}},
    {"getdents64", {"getdents64"}},
    {"fcntl", {"fcntl"}},
    {"flock", {"flock"}},
    {"stat", {"statx", "newfstatat"}},
};

const char* const kActions[] = {"error=EIO", "error=ENOSPC", "error=EACCES", "signal=KILL"};
// The signals that stop a run at its next safe point.
const char* const kStopActions[] = {"signal=TERM", "signal=INT", "signal=HUP"};

bool isStop(std::string_view action) {
  return std::ranges::find(kStopActions, action) != std::end(kStopActions);
}

int signalOf(std::string_view action) {
  if (action == "signal=TERM") return SIGTERM;
  if (action == "signal=INT") return SIGINT;
  if (action == "signal=HUP") return SIGHUP;
  return action == "signal=KILL" ? SIGKILL : 0;
}

bool fullSweep() {
  const char* mode = std::getenv("STORELIFT_FAULT_SWEEP");
  return mode && std::string(mode) == "full";
}

// The faults tried at one invocation: every one in a full sweep; in the
// sample, the others and one stop signal, the next one at each invocation.
std::vector<std::string> actionsAt(int invocation) {
  std::vector<std::string> actions(std::begin(kActions), std::end(kActions));
  if (fullSweep()) {
    actions.insert(actions.end(), std::begin(kStopActions), std::end(kStopActions));
  } else {
    actions.emplace_back(kStopActions[invocation % std::size(kStopActions)]);
  }
  return actions;
}

// Under AddressSanitizer the runtime makes system calls of its own in the
// middle of the tool's (it probes memory by writing to a pipe, for one), and
// a fault injected there breaks the runtime, not the tool.
constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
    __has_feature(address_sanitizer);
#else
    false;
#endif

// Every invocation in a full sweep. Otherwise the first and last two (where
// set-up and the final writes happen) and every k-th in between, k chosen so
// that a call gets about twenty, the phase fixed per store and call so that
// a run is repeatable and the stores do not all skip the same invocations.
std::vector<int> invocationsToTry(int count, const std::string& seed) {
  std::vector<int> chosen;
  constexpr int sampled = 20;
  if (fullSweep() || count <= sampled + 4) {
    for (int n = 1; n <= count; ++n) chosen.push_back(n);
    return chosen;
  }
  const int step = (count + sampled - 1) / sampled;
  // FNV-1a: the same phase on every machine and library.
  std::uint32_t hash = 2166136261u;
  for (const char c : seed) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  const int phase = static_cast<int>(hash % static_cast<std::uint32_t>(step));
  for (int n = 1; n <= count; ++n) {
    if (n <= 2 || n > count - 2 || n % step == phase) chosen.push_back(n);
  }
  return chosen;
}

// A broken invariant: a fixed kind, so that failures can be counted by
// kind, and what exactly was seen.
struct Broken {
  std::string kind;
  std::string detail;
};

std::string tail(const std::string& text, std::size_t lines) {
  const auto all = linesOf(text);
  std::string out;
  for (std::size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i) {
    out += "      | " + all[i] + "\n";
  }
  return out.empty() ? "      | (nothing)\n" : out;
}

std::string listed(const std::vector<std::string>& items, std::size_t most = 6) {
  std::string out;
  for (std::size_t i = 0; i < items.size() && i < most; ++i) out += (i ? ", " : "") + items[i];
  if (items.size() > most) out += ", ... (" + std::to_string(items.size()) + " in all)";
  return out;
}

std::vector<std::string> difference(std::vector<std::string> a, std::vector<std::string> b) {
  std::ranges::sort(a);
  std::ranges::sort(b);
  std::vector<std::string> out;
  std::ranges::set_difference(a, b, std::back_inserter(out));
  return out;
}

// A client as the route must keep it: its identifier and data classes. The
// reset renumbers clients and puts their states into refresh, so neither
// counts.
std::vector<std::string> clientSummary(const std::vector<AdminClient>& clients) {
  std::vector<std::string> out;
  for (const AdminClient& client : clients) {
    std::string entry = client.clientId + ":";
    for (const auto& state : client.syncStates) entry += " " + state.dataClass;
    out.push_back(entry);
  }
  std::ranges::sort(out);
  return out;
}

// One sandbox holding the store, and around it what must stay as it is.
class Scene {
 public:
  // A scene built from scratch, or a copy of one: copying files is much
  // cheaper than building the databases again for every injection.
  explicit Scene(const StoreKind& kind, const Scene* original = nullptr) {
    if (original) {
      std::filesystem::copy(original->sandbox_.root(), sandbox_.root(),
                            std::filesystem::copy_options::recursive |
                                std::filesystem::copy_options::copy_symlinks |
                                std::filesystem::copy_options::overwrite_existing);
    } else {
      testing_support::makeDirectories(sandbox_.path("home/Documents"));
      testing_support::writeFile(sandbox_.path("home/Documents/notes.txt"), "the user's own");
      testing_support::writePreferences(sandbox_.path("config"), "{}");
    }
    if (kind.isDefault) {
      store_ = sandbox_.dataDirectory();
    } else {
      if (!original) writeStore(sandbox_.dataDirectory(), "86");
      store_ = kind.exists ? sandbox_.path(std::string("stores/v") + kind.label)
                           : sandbox_.path("stores/missing/parents/fresh");
      if (!kind.exists) missingParents_ = {"stores", "stores/missing", "stores/missing/parents"};
      arguments_ = {"-DataDirectory", store_};
    }
    if (kind.exists && !original) writeStore(store_, kind.version);
    if (!kind.isDefault) {
      defaultLog_ = sandbox_.dataDirectory() + "/corvane.log";
      defaultLogBefore_ = readFile(defaultLog_);
    }
    outsideBefore_ = outside();
    storeBefore_ = storeSnapshot();
  }

  const Sandbox& sandbox() const { return sandbox_; }
  const std::string& store() const { return store_; }
  const std::vector<std::string>& arguments() const { return arguments_; }
  std::string inStore(const std::string& name) const { return store_ + "/" + name; }
  std::vector<std::string> storeSnapshot() const {
    return pathExists(store_) ? detailedSnapshot(store_) : std::vector<std::string>{};
  }
  bool storeUnchanged() const { return storeSnapshot() == storeBefore_; }
  // Later checks see only what later runs change.
  void rebase() {
    outsideBefore_ = outside();
    if (!defaultLog_.empty() && pathExists(defaultLog_)) defaultLogBefore_ = readFile(defaultLog_);
  }

  // Nothing outside the store may be created, changed or removed, but for
  // the store's missing parents and the log lines appended to the default
  // directory's corvane.log.
  std::vector<Broken> outsideChanges() const {
    std::vector<Broken> broken;
    const auto now = outside();
    const auto gone = difference(outsideBefore_, now);
    const auto added = difference(now, outsideBefore_);
    if (!gone.empty() || !added.empty()) {
      const auto pathsOf = [](const std::vector<std::string>& entries) {
        std::vector<std::string> paths;
        for (const auto& entry : entries) paths.push_back(entry.substr(0, entry.find(' ')));
        return paths;
      };
      const auto before = pathsOf(gone);
      const auto after = pathsOf(added);
      std::vector<std::string> changed;
      std::ranges::set_intersection(before, after, std::back_inserter(changed));
      broken.push_back(
          {"changed outside the store", "changed: [" + listed(changed) + "] removed: [" +
                                            listed(difference(before, after)) + "] created: [" +
                                            listed(difference(after, before)) + "]"});
    }
    for (const std::string& parent : missingParents_) {
      if (pathExists(sandbox_.path(parent)) &&
          !std::filesystem::is_directory(sandbox_.path(parent))) {
        broken.push_back({"changed outside the store", parent + " made, but not a directory"});
      }
    }
    if (!defaultLog_.empty()) {
      const bool isFile =
          std::filesystem::is_regular_file(std::filesystem::symlink_status(defaultLog_));
      if (!isFile || !readFile(defaultLog_).starts_with(defaultLogBefore_)) {
        broken.push_back({"changed outside the store",
                          "the default directory's corvane.log was not only appended to"});
      }
    }
    return broken;
  }

 private:
  std::vector<std::string> outside() const {
    const std::string root = sandbox_.root() + "/";
    auto entries = without(detailedSnapshot(sandbox_.root()), {store_.substr(root.size())});
    std::erase_if(entries, [&](const std::string& entry) {
      const std::string name = entry.substr(0, entry.find(' '));
      return std::ranges::find(missingParents_, name) != missingParents_.end() ||
             (!defaultLog_.empty() && root + name == defaultLog_);
    });
    return entries;
  }

  Sandbox sandbox_;
  std::string store_;
  std::vector<std::string> arguments_;
  std::vector<std::string> missingParents_;
  std::string defaultLog_;
  std::string defaultLogBefore_;
  std::vector<std::string> outsideBefore_;
  std::vector<std::string> storeBefore_;
};

// The clients as the next opener of the database will find them: a copy
// is opened for writing, so that a hot journal is rolled back the way it
// would be, without touching the store.
std::optional<std::vector<AdminClient>> clientsAsFound(const std::string& store,
                                                       std::string& problem) {
  const std::string database = store + "/admin.syncdb";
  if (!pathExists(database)) {
    problem = "admin.syncdb is gone";
    return std::nullopt;
  }
  const TempDir copy;
  try {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
      if (pathExists(database + suffix)) {
        std::filesystem::copy_file(database + suffix,
                                   copy / (std::string("admin.syncdb") + suffix));
      }
    }
    {
      testing_support::TestDatabase opened(copy / "admin.syncdb", false);
      opened.scalar("SELECT count(*) FROM sqlite_master");
    }
    return readAdminDatabase(copy / "admin.syncdb").clients;
  } catch (const std::exception& error) {
    problem = std::string("admin.syncdb cannot be read: ") + error.what();
    return std::nullopt;
  }
}

// What the route keeps: every store keeps "Contents" and its log; a sound
// admin database keeps its clients, but for the retired vendor's, which the
// 86 upgrade removes.
std::vector<Broken> keptLost(const StoreKind& kind, const Scene& scene) {
  std::vector<Broken> broken;
  if (!kind.exists) return broken;
  const std::string info = scene.inStore("Contents/Info");
  if (!pathExists(info) || readFile(info) != "kept by every wipe") {
    broken.push_back({"kept entry lost", "Contents/Info is gone or changed"});
  }
  const std::string log = scene.inStore("corvane.log");
  if (!pathExists(log) || !readFile(log).starts_with("earlier log\n")) {
    broken.push_back({"kept entry lost", "corvane.log is gone or lost its earlier lines"});
  }
  if (kind.keeps == Keeps::Nothing) return broken;
  std::string problem;
  const auto found = clientsAsFound(scene.store(), problem);
  if (!found) {
    broken.push_back({"sound admin database lost", problem});
    return broken;
  }
  const auto clients = clientSummary(*found);
  const auto all = clientSummary(fixtureClients());
  auto withoutRetired = all;
  std::erase_if(withoutRetired, [](const std::string& c) { return c.starts_with("com.palimo."); });
  const bool kept = clients == all || (kind.keeps == Keeps::EveryClientButTheRetiredVendors &&
                                       clients == withoutRetired);
  if (!kept) {
    broken.push_back({"sound admin database lost", "clients now: [" + listed(clients) + "]"});
  }
  return broken;
}

// What a completed route has done to the clients it kept: the 86 upgrade
// removed the retired vendor's, the reset put every state into refresh.
std::vector<std::string> clientWorkUndone(const StoreKind& kind, const Scene& scene) {
  std::vector<std::string> undone;
  if (kind.keeps == Keeps::Nothing || kind.keeps == Keeps::EveryClientAsItWas) return undone;
  std::string problem;
  // A database that is gone or unreadable is what keptLost reports.
  const auto clients = clientsAsFound(scene.store(), problem);
  if (!clients) return undone;
  for (const AdminClient& client : *clients) {
    if (kind.keeps == Keeps::EveryClientButTheRetiredVendors) {
      if (client.clientId.starts_with("com.palimo.")) undone.push_back(client.clientId + " kept");
      continue;
    }
    for (const auto& [dataClass, mode] : client.syncStates) {
      if (mode != 3) undone.push_back(client.clientId + " " + dataClass + " not in refresh");
    }
  }
  return undone;
}

bool isMovedAside(const std::string& name, const std::vector<std::string>& originals) {
  return std::ranges::any_of(originals, [&](const std::string& original) {
    if (!name.starts_with(original + ".") || name.size() == original.size() + 1) return false;
    return std::ranges::all_of(name.substr(original.size() + 1), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
    });
  });
}

// What the undisturbed run of a store left, against which a run that
// claims success is held.
struct Reference {
  std::vector<std::string> entries;
  std::vector<std::string> originalEntries;
  std::map<std::string, int> invocations;
};

bool hasLevel4Line(const std::string& err) {
  for (const std::string& line : linesOf(err)) {
    const auto bracket = line.find("] 4: ");
    if ((line.starts_with("Storelift[") || line.starts_with("storelift[")) &&
        bracket != std::string::npos && bracket + 5 < line.size()) {
      return true;
    }
  }
  return false;
}

// Whether the exit status tells the truth about what the run left. No run
// given here had a crashed run before it, so the crash path is never its
// route. `layout` is what the completed route leaves at the top of the
// store; a store rebuilt after the crash path has no clients left to check.
std::vector<Broken> untrueExit(const TracedResult& run, const StoreKind& kind, const Scene& scene,
                               const std::vector<std::string>& layout,
                               const std::vector<std::string>& originalEntries,
                               bool afterCrashPath = false) {
  std::vector<Broken> broken;
  if (run.timedOut) {
    return {{"hung", "still running after " + std::to_string(kRunTimeout.count()) + " s"}};
  }
  if (run.signal != 0) return {{"ended by a signal", "signal " + std::to_string(run.signal)}};
  const bool crashPath = run.err.find(kCrashPathLine) != std::string::npos;
  if (crashPath) {
    broken.push_back(
        {"crash path without a crash", "the run took the crash path, yet no run had crashed"});
  }
  switch (run.exitStatus) {
    case 0: {
      if (crashPath) break;
      const std::string version = scene.inStore("data.version");
      if (!pathExists(version)) {
        broken.push_back({"exit 0 but not at the current version", "data.version is missing"});
      } else if (const std::string text = readFile(version); text != kCurrentVersion) {
        broken.push_back({"exit 0 but not at the current version",
                          "data.version holds '" + text.substr(0, 20) + "'"});
      }
      if (pathExists(scene.inStore(kSentinel))) {
        broken.push_back({"exit 0 but the sentinel is left", kSentinel});
      }
      // Entries moved aside when they could not be removed are no failure,
      // nor is a temporary of an atomic write that later runs clean up.
      std::vector<std::string> movable = originalEntries;
      movable.insert(movable.end(), layout.begin(), layout.end());
      movable.push_back(kSentinel);
      const auto entries = without(listDirectory(scene.store()), {"data.version"});
      std::vector<std::string> extra = difference(entries, layout);
      std::erase_if(extra, [&](const std::string& name) {
        return wb::isAtomicWriteTemporary(name) || name == kSentinel || isMovedAside(name, movable);
      });
      const auto missing = difference(without(layout, {"data.version"}), entries);
      if (!extra.empty() || !missing.empty()) {
        broken.push_back({"exit 0 but the route did not complete",
                          "left: [" + listed(extra) + "] missing: [" + listed(missing) + "]"});
      }
      if (const auto undone =
              afterCrashPath ? std::vector<std::string>{} : clientWorkUndone(kind, scene);
          !undone.empty()) {
        broken.push_back({"exit 0 but the route did not complete", "clients: " + listed(undone)});
      }
      break;
    }
    case 1:
      if (!hasLevel4Line(run.err)) {
        broken.push_back({"failure without a line", "exit 1 and no level-4 line on stderr"});
      }
      break;
    case 128 + SIGHUP:
    case 128 + SIGINT:
    case 128 + SIGTERM: {
      const int signalNumber = run.exitStatus - 128;
      const std::string line = std::string("] 3: Stopped by SIG") +
                               (signalNumber == SIGHUP   ? "HUP"
                                : signalNumber == SIGINT ? "INT"
                                                         : "TERM") +
                               " before the work on the Corvane data directory " + scene.store();
      if (linesContaining(run.err, line).empty()) {
        broken.push_back({"stop without its line", "exit " + std::to_string(run.exitStatus) +
                                                       " and no stop line naming the signal"});
      }
      if (pathExists(scene.inStore(kSentinel))) {
        broken.push_back({"stopped run left the sentinel", kSentinel});
      }
      break;
    }
    case 255:
      if (run.err.find("YSLog: ") == std::string::npos) {
        broken.push_back({"failure without a line", "exit 255 and no host report on stderr"});
      }
      break;
    case 127:
      // The launcher could not load the tool: nothing may have been touched.
      if (run.err.empty()) broken.push_back({"failure without a line", "exit 127, stderr empty"});
      if (!scene.storeUnchanged()) {
        broken.push_back({"exit 127 after changing the store", "the store changed"});
      }
      break;
    default:
      broken.push_back({"exit status the tool never gives", std::to_string(run.exitStatus)});
  }
  return broken;
}

std::string statusText(const TracedResult& run) {
  if (run.timedOut) return "hung";
  if (run.signal != 0) return "signal " + std::to_string(run.signal);
  return "exit " + std::to_string(run.exitStatus);
}

struct Injection {
  bool reached = false;
  // Ended with a stop's exit status rather than completing first.
  bool stopped = false;
  std::vector<Broken> broken;
  std::string report;
};

Injection inject(const StoreKind& kind, const Scene& original, const Fault& fault,
                 const Reference& reference, const std::string& traceFile) {
  Injection injection;
  Scene scene(kind, &original);
  const auto first =
      runTraced(scene.sandbox(), scene.arguments(), {}, fault, kRunTimeout, traceFile);
  injection.reached = !first.hitCalls.empty();
  injection.stopped = first.exitStatus > 128 && first.exitStatus < 160;
  const bool killed = fault.action == "signal=KILL" && injection.reached;
  auto& broken = injection.broken;
  const auto note = [&](const std::string& when, std::vector<Broken> found) {
    for (Broken& b : found) broken.push_back({b.kind, when + b.detail});
  };
  note("", scene.outsideChanges());
  // A stop signal that comes while the loader still maps the libraries,
  // before the host has set its handlers, ends the process as it always
  // did; nothing has been changed by then, and that is what must show.
  const bool endedBeforeTheHandlers =
      isStop(fault.action) && first.signal != 0 && first.signal == signalOf(fault.action);
  if (endedBeforeTheHandlers && !scene.storeUnchanged()) {
    broken.push_back({"ended by a stop signal after changing the store",
                      "signal " + std::to_string(first.signal)});
  }
  if (!killed && !endedBeforeTheHandlers) {
    note("", untrueExit(first, kind, scene, reference.entries, reference.originalEntries));
  }
  note("", keptLost(kind, scene));
  scene.rebase();

  // A sentinel that a kill left, or that the fault kept from being removed,
  // sends the next run down the crash path, which wipes the store: that is
  // the route of the store as it now is. The removal is the one step after
  // the version is recorded, so a sentinel beside "88" is one whose removal
  // failed. Left for any other reason it is the fault's doing, and what the
  // wipe then loses counts against it.
  const bool sentinelLeft = pathExists(scene.inStore(kSentinel));
  const bool sentinelWasTheTarget =
      std::ranges::any_of(
          first.hitCalls,
          [](const std::string& c) { return c.find(kSentinel) != std::string::npos; }) ||
      (pathExists(scene.inStore("data.version")) &&
       readFile(scene.inStore("data.version")) == kCurrentVersion);
  const bool wipeIsTheRoute = sentinelLeft && (killed || sentinelWasTheTarget);

  const auto cleanRun = [&] {
    return runTraced(scene.sandbox(), scene.arguments(), {}, std::nullopt, kRunTimeout, "");
  };
  auto next = cleanRun();
  std::string nextStatus = statusText(next);
  const bool crashPath = next.err.find(kCrashPathLine) != std::string::npos;
  std::vector<std::string> layout = reference.entries;
  if (crashPath) {
    if (!sentinelLeft) {
      note("next run: ", {{"crash path without a crash",
                           "no sentinel was left, yet the next run took the crash path"}});
    }
    if (next.exitStatus == 0 && next.signal == 0 && !next.timedOut) {
      // The crash path records no version; the run after it resets to 88,
      // and the store is then what a rebuild from nothing leaves.
      note("next run: ", scene.outsideChanges());
      scene.rebase();
      next = cleanRun();
      nextStatus += ", then " + statusText(next);
      layout = {"ClientsWithChanges", "clientdata", "data.version"};
      if (kind.exists) layout.insert(layout.end(), {"Contents", "corvane.log"});
    }
  }
  note("next run: ", scene.outsideChanges());
  if (next.timedOut || next.signal != 0 || next.exitStatus != 0) {
    const auto lines = linesOf(next.err);
    note("next run: ",
         {{"next run failed", statusText(next) + (lines.empty() ? "" : ": " + lines.back())}});
  } else {
    note("next run: ", untrueExit(next, kind, scene, layout, reference.originalEntries, crashPath));
  }
  if (!(crashPath && wipeIsTheRoute)) note("next run: ", keptLost(kind, scene));

  if (!broken.empty()) {
    std::string& r = injection.report;
    r = "store " + std::string(kind.label) + ", " + fault.syscall + " " + fault.action +
        " at invocation " + std::to_string(fault.invocation) + "\n";
    r += "    hit: " +
         (first.hitCalls.empty() ? std::string("(not reached)") : listed(first.hitCalls, 2)) + "\n";
    r += "    faulted run: " + statusText(first) + "; next: " + nextStatus + "\n";
    for (const Broken& b : broken) r += "    broke: " + b.kind + ": " + b.detail + "\n";
    r += "    stderr of the faulted run:\n" + tail(first.err, 4);
  }
  return injection;
}

struct Tally {
  int injections = 0;
  int held = 0;
  int kills = 0;
  int killsHeld = 0;
  int stops = 0;
  int stopsHeld = 0;
  int endedAsStops = 0;
  int unreached = 0;
  int unreachedBroken = 0;
};

// Totals per store over every case that ran in this process, printed when
// it ends, for a run of the whole sweep in one process.
class StoreTotals {
 public:
  ~StoreTotals() {
    for (const auto& [store, entry] : totals_) {
      if (entry.second < 2) continue;
      const Tally& t = entry.first;
      std::printf(
          "fault sweep: store %s: %d injections, %d held; %d kills, %d held; %d stops, %d held, "
          "%d ended as a stop\n",
          store.c_str(), t.injections, t.held, t.kills, t.killsHeld, t.stops, t.stopsHeld,
          t.endedAsStops);
    }
  }
  void add(const std::string& store, const Tally& tally) {
    auto& [total, cases] = totals_[store];
    total.injections += tally.injections;
    total.held += tally.held;
    total.kills += tally.kills;
    total.killsHeld += tally.killsHeld;
    total.stops += tally.stops;
    total.stopsHeld += tally.stopsHeld;
    total.endedAsStops += tally.endedAsStops;
    ++cases;
  }

 private:
  std::map<std::string, std::pair<Tally, int>> totals_;
};

StoreTotals& storeTotals() {
  static StoreTotals totals;
  return totals;
}

struct SweepCase {
  const StoreKind* store;
  const SyscallGroup* group;
  friend void PrintTo(const SweepCase& c, std::ostream* out) {
    *out << c.store->label << "_" << c.group->label;
  }
};

std::vector<SweepCase> allCases() {
  std::vector<SweepCase> cases;
  for (const StoreKind& store : kStores) {
    for (const SyscallGroup& group : kGroups) cases.push_back({&store, &group});
  }
  return cases;
}

class FaultSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(FaultSweep, EveryInjectedFaultKeepsTheInvariants) {
  const StoreKind& kind = *GetParam().store;
  const SyscallGroup& group = *GetParam().group;
  if (kSanitized) {
    GTEST_SKIP() << "faults would hit the sanitizer's runtime; the plain build sweeps";
  }
  if (const auto refused = straceRefuses(group.names)) FAIL() << *refused;
  const TempDir work;
  const std::string traceFile = work / "trace";

  // The undisturbed run: the invocations to sweep, and the store a run
  // that completes must leave.
  const Scene original(kind);
  Reference reference;
  {
    const Scene scene(kind, &original);
    reference.originalEntries = listDirectory(scene.store());
    const auto run = runTraced(scene.sandbox(), scene.arguments(), group.names, std::nullopt,
                               kRunTimeout, traceFile);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    reference.entries = listDirectory(scene.store());
    auto broken = untrueExit(run, kind, scene, reference.entries, reference.originalEntries);
    for (auto more : {scene.outsideChanges(), keptLost(kind, scene)}) {
      broken.insert(broken.end(), more.begin(), more.end());
    }
    for (const Broken& b : broken) {
      ADD_FAILURE() << "undisturbed run: " << b.kind << ": " << b.detail;
    }
    ASSERT_TRUE(broken.empty());
    reference.invocations = run.invocations;
  }

  std::map<std::string, Tally> tallies;
  std::map<std::string, std::pair<int, int>> tried;
  std::map<std::string, std::pair<int, std::string>> byKind;
  int failures = 0;
  for (const std::string& name : group.names) {
    const auto found = reference.invocations.find(name);
    if (found == reference.invocations.end()) continue;
    Tally& tally = tallies[name];
    const auto invocations = invocationsToTry(found->second, std::string(kind.label) + name);
    tried[name] = {static_cast<int>(invocations.size()), found->second};
    for (const int n : invocations) {
      for (const std::string& action : actionsAt(n)) {
        const Injection result = inject(kind, original, {name, action, n}, reference, traceFile);
        if (result.reached) {
          ++tally.injections;
          if (result.broken.empty()) ++tally.held;
          if (action == "signal=KILL") {
            ++tally.kills;
            if (result.broken.empty()) ++tally.killsHeld;
          } else if (isStop(action)) {
            ++tally.stops;
            if (result.broken.empty()) ++tally.stopsHeld;
            if (result.stopped) ++tally.endedAsStops;
          }
        } else {
          ++tally.unreached;
          if (!result.broken.empty()) ++tally.unreachedBroken;
        }
        if (result.broken.empty()) continue;
        ++failures;
        std::printf("INJECTION BROKE AN INVARIANT: %s", result.report.c_str());
        std::set<std::string> kinds;
        for (const Broken& b : result.broken) kinds.insert(b.kind);
        for (const std::string& what : kinds) {
          auto& [count, example] = byKind[what];
          if (count++ == 0) example = result.report;
        }
      }
    }
  }
  if (tallies.empty()) {
    GTEST_SKIP() << "no " << group.label << " calls in an undisturbed run on store " << kind.label;
  }
  Tally total;
  for (const auto& [name, tally] : tallies) {
    std::printf(
        "fault sweep: store %s, %s: %d injections, %d held; of them %d kills, %d held; %d stops, "
        "%d held, %d ended as a stop (%d of %d invocations)",
        kind.label, name.c_str(), tally.injections, tally.held, tally.kills, tally.killsHeld,
        tally.stops, tally.stopsHeld, tally.endedAsStops, tried[name].first, tried[name].second);
    if (tally.unreached > 0) {
      std::printf(" (%d more runs did not reach the invocation, %d of them broke an invariant)",
                  tally.unreached, tally.unreachedBroken);
    }
    std::printf("\n");
    total.injections += tally.injections;
    total.held += tally.held;
    total.kills += tally.kills;
    total.killsHeld += tally.killsHeld;
    total.stops += tally.stops;
    total.stopsHeld += tally.stopsHeld;
    total.endedAsStops += tally.endedAsStops;
  }
  storeTotals().add(kind.label, total);
  for (const auto& [what, entry] : byKind) {
    ADD_FAILURE() << entry.first << " injection(s) broke \"" << what << "\"; the first:\n"
                  << entry.second;
  }
  EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, FaultSweep, ::testing::ValuesIn(allCases()), [](const auto& info) {
  return std::string("Store") + info.param.store->label + "_" + info.param.group->label;
});

}  // namespace
}  // namespace e2e_test
