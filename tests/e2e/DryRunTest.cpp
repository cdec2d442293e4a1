// The dry run through the real launcher: on identical copies of a store, a
// dry run and a real run, compared action by action; and a dry run that
// changes nothing anywhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "Sandbox.h"
#include "StoreFixture.h"
#include "VersionRows.h"
#include "base/WbUniqueFd.h"
#include "support/CorvaneFixtures.h"
#include "support/CurrentVersion.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace e2e_test {
namespace {

using testing_support::kCurrentVersion;

using testing_support::listTree;
using testing_support::writeFile;

struct Case {
  std::string label;
  std::optional<std::string> stored;
  std::vector<std::string> arguments;
  // Changes the fixture store after it is written; the data directory is
  // given. Without a store, the data directory does not exist.
  std::function<void(const std::string&)> adjust;
  bool withStore = true;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.label; }

std::vector<Case> cases() {
  std::vector<Case> all;
  for (const Row& row : kRows) {
    all.push_back({row.label, row.stored, {}, nullptr});
    all.push_back({std::string(row.label) + "_WhackNot", row.stored, {"-WhackNot"}, nullptr});
  }
  const auto sentinel = [](const std::string& store) {
    writeFile(store + "/storeliftCrashSentinel", "");
  };
  all.push_back({"CrashSentinel", "80", {}, sentinel});
  all.push_back({"CrashSentinel_WhackNot", "80", {"-WhackNot"}, sentinel});
  all.push_back({"TestWhack", kCurrentVersion, {"-TestWhack"}, nullptr});
  all.push_back({"DamagedAdminDatabase", "80", {}, [](const std::string& store) {
                   writeFile(store + "/admin.syncdb", "not a database");
                 }});
  all.push_back({"NoAdminDatabase", "80", {}, [](const std::string& store) {
                   std::remove((store + "/admin.syncdb").c_str());
                 }});
  // What a killed sync server leaves, on both routes that keep the database.
  all.push_back({"HotJournal", "80", {}, leaveHotJournal});
  all.push_back({"HotJournalInPlace", "86", {}, leaveHotJournal});
  all.push_back({"WalAdminDatabase", "80", {}, switchToWal});
  all.push_back({"HotJournalNamingAFileOutside", "80", {}, [](const std::string& store) {
                   const std::string outside = store + "/../thesis.txt";
                   writeFile(outside, "four years of work\n");
                   leaveHotJournal(store);
                   testing_support::nameSuperJournal(store + "/admin.syncdb", outside);
                 }});
  all.push_back({"NotAStore", std::nullopt, {}, [](const std::string& store) {
                   std::filesystem::remove_all(store);
                   testing_support::makeDirectories(store);
                   writeFile(store + "/notes.txt", "somebody's notes");
                 }});
  all.push_back({"ForeignOwner", "80", {}, [](const std::string& store) {
                   testing_support::giveToUnprivilegedUser(store);
                 }});
  all.push_back({"NoDataDirectory", std::nullopt, {}, nullptr, false});
  return all;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) { return info.param.label; }

void prepare(const Sandbox& sandbox, const Case& c) {
  const std::string store = sandbox.dataDirectory();
  if (!c.withStore) return;
  writeStore(store, c.stored);
  if (c.adjust) c.adjust(store);
}

// Every entry below the data home (the data directory's parent, so that the
// data directory itself counts), by what it is: its device and inode. The
// entries are held open for as long as the tree lives, so that none of their
// inode numbers can be given to an entry the run makes: an entry at the same
// path with another inode is then another entry.
class HeldTree {
 public:
  explicit HeldTree(const std::string& root) {
    for (const std::string& relative : listTree(root)) {
      const std::string path = root + "/" + relative;
      struct stat info {};
      if (::lstat(path.c_str(), &info) != 0) continue;
      items_[relative] = {info.st_dev, info.st_ino};
      held_.emplace_back(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    }
  }
  const std::map<std::string, std::pair<dev_t, ino_t>>& items() const { return items_; }
  bool holds(const std::string& relative, const std::pair<dev_t, ino_t>& identity) const {
    const auto found = items_.find(relative);
    return found != items_.end() && found->second == identity;
  }

 private:
  std::map<std::string, std::pair<dev_t, ino_t>> items_;
  std::vector<wb::UniqueFd> held_;
};

std::string parentOf(const std::string& relative) {
  const auto slash = relative.rfind('/');
  return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

bool isAtOrBelow(const std::string& path, const std::string& top) {
  return path == top || path.starts_with(top + "/");
}

// What a real run removed, at the level the dry run lists removals: the
// entries present before the run that are gone after it, or replaced by
// another entry (an atomic write replaces its file), without those whose
// parent went too: a directory removed whole counts once.
std::vector<std::string> removedByRun(const HeldTree& before, const HeldTree& after) {
  std::set<std::string> gone;
  for (const auto& [relative, identity] : before.items()) {
    if (!after.holds(relative, identity)) gone.insert(relative);
  }
  std::vector<std::string> topmost;
  for (const std::string& relative : gone) {
    if (!gone.contains(parentOf(relative))) topmost.push_back(relative);
  }
  return topmost;
}

// What a real run made: every entry after it that was not there before.
// corvane.log is left out: the run's log lines go there, and those are not
// actions of the run.
std::vector<std::string> madeByRun(const HeldTree& before, const HeldTree& after) {
  std::vector<std::string> made;
  for (const auto& [relative, identity] : after.items()) {
    if (relative.ends_with("/corvane.log")) continue;
    if (!before.holds(relative, identity)) made.push_back(relative);
  }
  return made;
}

std::string relativeTo(const std::string& root, const std::string& path) {
  EXPECT_TRUE(path.starts_with(root + "/")) << path;
  return path.substr(std::min(path.size(), root.size() + 1));
}

struct Plan {
  nlohmann::json document;
  std::string root;

  const nlohmann::json& actions() const { return document.at("actions"); }

  // The paths whose entry the dry run says the run takes away: removed,
  // moved off, or replaced by a write; an entry the run itself made earlier
  // (the crash sentinel) was not there before the run and is left out.
  std::vector<std::string> removed() const {
    std::vector<std::string> paths;
    std::set<std::string> madeEarlier;
    for (const auto& action : actions()) {
      const std::string kind = action.at("action");
      if (!action.contains("path")) continue;
      const std::string path = relativeTo(root, action.at("path"));
      const bool takesAway = kind == "remove" || kind == "move" ||
                             (kind == "write" && action.at("replaces").get<bool>());
      if (takesAway && !madeEarlier.contains(path)) paths.push_back(path);
      if (kind == "create-directory" || kind == "create-file" || kind == "write") {
        madeEarlier.insert(path);
      }
      if (kind == "move") madeEarlier.insert(relativeTo(root, action.at("to")));
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  // The paths the dry run says the run makes and that are still there at
  // its end.
  std::vector<std::string> made() const {
    std::vector<std::string> paths;
    for (const auto& action : actions()) {
      const std::string kind = action.at("action");
      if (kind == "create-directory" || kind == "create-file" || kind == "write") {
        paths.push_back(relativeTo(root, action.at("path")));
      } else if (kind == "move") {
        paths.push_back(relativeTo(root, action.at("to")));
      }
      if (kind == "remove" || kind == "move") {
        const std::string gone = relativeTo(root, action.at("path"));
        std::erase_if(paths, [&](const std::string& p) { return isAtOrBelow(p, gone); });
      }
    }
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
  }

  std::set<std::string> clients(const std::string& kind) const {
    std::set<std::string> ids;
    for (const auto& action : actions()) {
      if (action.at("action") == kind) ids.insert(action.at("client").get<std::string>());
    }
    return ids;
  }

  bool fails() const {
    return std::ranges::any_of(actions(),
                               [](const auto& a) { return a.at("action") == "failure"; });
  }
};

std::map<std::string, testing_support::AdminClient> clientsById(const std::string& database) {
  std::map<std::string, testing_support::AdminClient> byId;
  for (testing_support::AdminClient& client :
       testing_support::readAdminDatabase(database).clients) {
    byId[client.clientId] = std::move(client);
  }
  return byId;
}

std::map<std::string, testing_support::AdminClient> clientsOfACopy(const std::string& database) {
  const testing_support::TempDir copy;
  const std::string copied = copy / "admin.syncdb";
  for (const char* suffix : {"", "-journal", "-wal"}) {
    if (testing_support::pathExists(database + suffix)) {
      writeFile(copied + suffix, testing_support::readFile(database + suffix));
    }
  }
  {
    testing_support::TestDatabase rolledBack(copied, false);
    (void)rolledBack.scalar("SELECT count(*) FROM sqlite_schema");
  }
  return clientsById(copied);
}

class DryRunExactness : public ::testing::TestWithParam<Case> {};

// On identical copies, the dry run's removals, creations and client passes
// are those of the real run, and it exits as the real run does.
TEST_P(DryRunExactness, ListsWhatTheRealRunDoes) {
  const Case& c = GetParam();
  Sandbox real;
  Sandbox dry;
  prepare(real, c);
  prepare(dry, c);
  const std::string realHome = real.path("data");
  const std::string database = real.dataDirectory() + "/admin.syncdb";
  struct stat databaseBefore {};
  const bool hadDatabase = ::lstat(database.c_str(), &databaseBefore) == 0;
  // Read from a copy, which may be rolled back: even a read-only reader
  // leaves a WAL database's "-wal" and "-shm" behind.
  const auto clientsBefore =
      hadDatabase && c.label != "DamagedAdminDatabase" && c.label != "HotJournalNamingAFileOutside"
          ? clientsOfACopy(database)
          : std::map<std::string, testing_support::AdminClient>{};

  std::vector<std::string> arguments = c.arguments;
  arguments.insert(arguments.begin(), {"--dry-run", "--json"});
  const auto planned = dry.run(arguments);
  Plan plan{nlohmann::json::parse(planned.out), dry.path("data")};

  const HeldTree before(realHome);
  const auto result = real.run(c.arguments);
  const HeldTree after(realHome);

  EXPECT_EQ(planned.exitStatus, result.exitStatus) << planned.out << result.err;
  EXPECT_EQ(plan.document.at("exitStatus"), result.exitStatus);
  EXPECT_EQ(plan.fails(), result.exitStatus != 0) << planned.out;
  EXPECT_EQ(plan.removed(), removedByRun(before, after)) << planned.out;
  EXPECT_EQ(plan.made(), madeByRun(before, after)) << planned.out;

  // The client passes, where the real run changed the database in place.
  struct stat databaseAfter {};
  std::set<std::string> unregistered;
  std::set<std::string> refreshed;
  if (hadDatabase && ::lstat(database.c_str(), &databaseAfter) == 0 &&
      databaseAfter.st_ino == databaseBefore.st_ino && !clientsBefore.empty()) {
    const auto clientsAfter = clientsById(database);
    for (const auto& [id, client] : clientsBefore) {
      const auto found = clientsAfter.find(id);
      if (found == clientsAfter.end()) {
        unregistered.insert(id);
      } else if (!(found->second == client)) {
        refreshed.insert(id);
      }
    }
  }
  EXPECT_EQ(plan.clients("unregister-client"), unregistered) << planned.out;
  EXPECT_EQ(plan.clients("refresh-client"), refreshed) << planned.out;
}

INSTANTIATE_TEST_SUITE_P(Routes, DryRunExactness, ::testing::ValuesIn(cases()), caseName);

class DryRunChangesNothing : public ::testing::TestWithParam<std::tuple<Case, bool>> {};

std::string namedStoreName(const ::testing::TestParamInfo<std::tuple<Case, bool>>& info) {
  return std::get<0>(info.param).label + (std::get<1>(info.param) ? "_NamedStore" : "");
}

// Nothing in the data home (the store, the default data directory and its
// corvane.log) nor in the configuration changes, down to modification
// times; with a store named on the command line, the default data
// directory holds a log the dry run must not write to either.
TEST_P(DryRunChangesNothing, OnEveryRoute) {
  const auto& [c, named] = GetParam();
  Sandbox sandbox;
  std::vector<std::string> arguments = c.arguments;
  arguments.insert(arguments.begin(), "--dry-run");
  if (named) {
    const std::string store = sandbox.path("data/copy");
    if (c.withStore) {
      writeStore(store, c.stored);
      if (c.adjust) c.adjust(store);
    }
    testing_support::makeDirectories(sandbox.dataDirectory());
    writeFile(sandbox.dataDirectory() + "/corvane.log", "earlier log\n");
    arguments.insert(arguments.begin(), "--data-directory=" + store);
  } else {
    prepare(sandbox, c);
  }
  const auto data = detailedSnapshot(sandbox.path("data"));
  const auto config = detailedSnapshot(sandbox.path("config"));
  const auto result = sandbox.run(arguments);
  EXPECT_TRUE(result.exitStatus == 0 || result.exitStatus == 1) << result.out << result.err;
  EXPECT_TRUE(result.out.starts_with("dry run on ")) << result.out;
  EXPECT_TRUE(result.out.ends_with("exit status " + std::to_string(result.exitStatus) + "\n"))
      << result.out;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(detailedSnapshot(sandbox.path("data")), data);
  EXPECT_EQ(detailedSnapshot(sandbox.path("config")), config);
}

INSTANTIATE_TEST_SUITE_P(Routes, DryRunChangesNothing,
                         ::testing::Combine(::testing::ValuesIn(cases()), ::testing::Bool()),
                         namedStoreName);

// The reason a run would fail is given on the "fail:" line of the text,
// and the dry run exits 1.
TEST(DryRunFailure, SaysWhyTheRunWouldFail) {
  const std::pair<std::string, std::string> expected[] = {
      {"NotAStore", "does not look like a Corvane data directory"},
      {"ForeignOwner", "owned by an incorrect user"},
      {"V80_WhackNot", "don't know how to migrate the schema (-1, " + kCurrentVersion + ")"},
  };
  const std::vector<Case> all = cases();
  for (const auto& [label, reason] : expected) {
    const Case c = label == "V80_WhackNot" ? Case{label, "80", {"-WhackNot"}, nullptr}
                                           : *std::ranges::find(all, label, &Case::label);
    Sandbox sandbox;
    prepare(sandbox, c);
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), "--dry-run");
    const auto result = sandbox.run(arguments);
    EXPECT_EQ(result.exitStatus, 1) << label << result.out;
    EXPECT_EQ(linesContaining(result.out, "fail: ").size(), 1u) << label << result.out;
    EXPECT_EQ(linesContaining(result.out, reason).size(), 1u) << label << result.out;
  }
}

}  // namespace
}  // namespace e2e_test
