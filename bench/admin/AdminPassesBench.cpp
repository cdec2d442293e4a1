// The two client passes and the old archive's import over large admin
// databases, each beside the same change made by plain set-based SQL
// statements on a copy of the same input.
//
// Every iteration works on a fresh copy of one pristine input per size (a
// database of N clients and 3N sync states, a quarter of the clients under
// the retired vendor prefix; for the import, an archive of the same clients)
// in BENCH_ADMIN_DIR (default /var/tmp, a disk, so commits pay for their
// fsyncs as they would in a store); only the change itself is timed. The
// plain SQL runs once with SQLite's default cache and once with the cache
// the tool's own connection has for that change: 64 MiB for the passes (the
// data manager's), 512 MiB for the import (the admin database's).
//
// BENCH_ADMIN_CLIENTS lists the sizes, comma-separated (default 100000).

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "admin/ClientMaintenance.h"
#include "admin/OldAdminArchiveImport.h"
#include "base/WbFileManager.h"
#include "support/CorvaneFixtures.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kDataClasses[] = {"Contacts", "Calendars", "Notes"};

std::string clientIdOf(int i) {
  return (i % 4 == 1 ? "com.palimo.device" : "com.example.device") + std::to_string(i);
}

fs::path scratchRoot() {
  const char* base = std::getenv("BENCH_ADMIN_DIR");
  std::string templ = fs::path(base && *base ? base : "/var/tmp") / "storelift-admin-bench-XXXXXX";
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  return templ;
}

void buildDatabase(const fs::path& path, int clients) {
  testing_support::TestDatabase db(path);
  db.exec(testing_support::adminSchema());
  db.exec(
      "INSERT INTO data_classes VALUES ('Contacts'), ('Calendars'), ('Notes');"
      "BEGIN");
  auto client = db.prepare(
      "INSERT INTO clients (client_id, id_number, display_name)"
      " VALUES (?, ?, ?)");
  auto state = db.prepare(
      "INSERT INTO sync_states (client_id, data_class, sync_mode)"
      " VALUES (?, ?, ?)");
  for (int i = 0; i < clients; ++i) {
    const std::string id = clientIdOf(i);
    const std::string name = "Device " + std::to_string(i);
    sqlite3_bind_text(client.get(), 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(client.get(), 2, i % 97);
    sqlite3_bind_text(client.get(), 3, name.c_str(), -1, SQLITE_TRANSIENT);
    db.run(client);
    for (const char* dataClass : kDataClasses) {
      sqlite3_bind_text(state.get(), 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(state.get(), 2, dataClass, -1, SQLITE_STATIC);
      sqlite3_bind_int(state.get(), 3, i % 3);
      db.run(state);
    }
  }
  db.exec("COMMIT");
}

// The old admin archive of the same clients, as the Palimo server wrote it.
void buildArchive(const fs::path& path, int clients) {
  std::ofstream out(path, std::ios::binary);
  out << R"({"syncgeneration": 4000000000, "clients": {)";
  for (int i = 0; i < clients; ++i) {
    const std::string id = clientIdOf(i);
    out << (i ? ", \"" : "\"") << id << R"(": {"$class": "KVRClient", "clientId": ")" << id
        << R"(", "displayName": "Device )" << i << R"(", "syncStates": [)";
    for (int c = 0; c < 3; ++c) {
      out << (c ? ", " : "") << R"({"$class": "KVRSyncState", "dataClass": ")" << kDataClasses[c]
          << R"(", "syncMode": )" << i % 3 << "}";
    }
    out << "]}";
  }
  out << "}}";
  if (!out) throw std::runtime_error("cannot write the archive");
}

// The inputs of one size, made once and copied for every iteration.
class Workspace {
 public:
  explicit Workspace(int clients) : root_(scratchRoot()), clients_(clients) {
    fs::create_directory(root_ / "store");
    buildDatabase(root_ / "pristine.syncdb", clients);
    buildArchive(root_ / "pristine.adminarchive", clients);
  }
  ~Workspace() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // A store holding a fresh copy of the pristine database only.
  std::string storeWithDatabase() {
    clear();
    fs::copy_file(root_ / "pristine.syncdb", store() / "admin.syncdb");
    return store().string();
  }
  // A store holding a fresh copy of the pristine archive only.
  std::string storeWithArchive() {
    clear();
    fs::copy_file(root_ / "pristine.adminarchive", store() / "palimo.adminarchive");
    return store().string();
  }
  int clients() const { return clients_; }

 private:
  fs::path store() const { return root_ / "store"; }
  void clear() {
    for (const auto& entry : fs::directory_iterator(store())) fs::remove_all(entry.path());
    // The copies go to the disk before the clock starts, on both sides alike.
    ::sync();
  }

  fs::path root_;
  int clients_;
};

Workspace& workspace(int clients) {
  static std::map<int, std::unique_ptr<Workspace>> workspaces;
  auto& slot = workspaces[clients];
  if (!slot) slot = std::make_unique<Workspace>(clients);
  return *slot;
}

using Prepare = std::string (Workspace::*)();
using Change = std::function<void(const std::string& store)>;

void timeChange(benchmark::State& state, int clients, Prepare prepare, const Change& change) {
  Workspace& space = workspace(clients);
  for (auto _ : state) {
    const std::string store = (space.*prepare)();
    const auto start = std::chrono::steady_clock::now();
    change(store);
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.counters["clients"] = clients;
}

void runTool(bool (*pass)(const Store&, DryRunRecorder*), const std::string& store) {
  if (!pass(Store(WbString(store)), nullptr)) throw std::runtime_error("the pass answered NO");
}

// Runs the statements in one go, each with the archive's text as ?1 when it
// names one.
void runPlainSql(const std::string& databasePath, const std::vector<const char*>& statements,
                 int cacheKiB, const std::string* archive = nullptr) {
  testing_support::TestDatabase db(databasePath);
  if (cacheKiB > 0) db.exec(("PRAGMA cache_size = -" + std::to_string(cacheKiB)).c_str());
  for (const char* sql : statements) {
    if (!archive || std::string_view(sql).find("?1") == std::string_view::npos) {
      db.exec(sql);
      continue;
    }
    auto statement = db.prepare(sql);
    sqlite3_bind_text64(statement.get(), 1, archive->data(), archive->size(), SQLITE_STATIC,
                        SQLITE_UTF8);
    db.run(statement);
  }
}

const std::vector<const char*> kMarkSql = {
    "BEGIN", "UPDATE sync_states SET sync_mode = 3",
    "UPDATE clients SET id_number = ranked.n FROM"
    " (SELECT rowid AS id, row_number() OVER (ORDER BY rowid) AS n FROM clients) AS ranked"
    " WHERE clients.rowid = ranked.id",
    "INSERT INTO client_changes (client_id, key, value)"
    " SELECT client_id, '_idNumber', NULL FROM clients ORDER BY rowid",
    "COMMIT"};

// GLOB is case-sensitive, as the prefix test is, and uses the key indexes.
const std::vector<const char*> kUnregisterSql = {
    "BEGIN", "DELETE FROM sync_states WHERE client_id GLOB 'com.palimo.*'",
    "DELETE FROM clients WHERE client_id GLOB 'com.palimo.*'", "COMMIT"};

// SQLite reads the archive itself: the same JSON parsed, the same rows
// written, the archive moved aside as the import does.
std::vector<const char*> importSql() {
  static const std::string schema = testing_support::adminSchema();
  return {schema.c_str(),
          "BEGIN",
          "INSERT INTO clients (client_id, id_number, display_name)"
          " SELECT json_extract(c.value, '$.clientId'), 0, json_extract(c.value, '$.displayName')"
          " FROM json_each(?1, '$.clients') AS c",
          "INSERT INTO sync_states (client_id, data_class, sync_mode)"
          " SELECT json_extract(c.value, '$.clientId'), json_extract(s.value, '$.dataClass'),"
          " json_extract(s.value, '$.syncMode')"
          " FROM json_each(?1, '$.clients') AS c, json_each(c.value, '$.syncStates') AS s",
          "INSERT OR IGNORE INTO data_classes (name)"
          " SELECT DISTINCT data_class FROM sync_states",
          "INSERT INTO properties (key, value)"
          " VALUES ('sync_generation', json_extract(?1, '$.syncgeneration'))",
          "COMMIT"};
}

void importWithPlainSql(const std::string& store, int cacheKiB) {
  const fs::path archivePath = fs::path(store) / "palimo.adminarchive";
  std::ifstream in(archivePath, std::ios::binary);
  const std::string archive{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  runPlainSql(store + "/admin.syncdb", importSql(), cacheKiB, &archive);
  fs::rename(archivePath, fs::path(store) / "schemas.adminarchive");
}

struct Pair {
  const char* name;
  Prepare prepare;
  Change tool;
  std::vector<const char*> sql;  // empty: the import's
  int toolCacheKiB;              // the cache of the connection the tool writes with
};

void registerSize(int clients) {
  const Pair pairs[] = {
      {"MarkClientsForRefresh", &Workspace::storeWithDatabase,
       [](const std::string& store) { runTool(markClientsForRefresh, store); }, kMarkSql,
       64 * 1024},
      {"UnregisterPalimoClients", &Workspace::storeWithDatabase,
       [](const std::string& store) { unregisterPalimoClients(Store(WbString(store)), nullptr); },
       kUnregisterSql, 64 * 1024},
      {"ImportOldAdminArchive",
       &Workspace::storeWithArchive,
       [](const std::string& store) {
         importOldAdminArchive(Store(WbString(store)), WbFileManager::defaultManager());
       },
       {},
       512 * 1024},
  };
  // A million clients take seconds a run: fewer runs, still a median.
  const int iterations = clients >= 1'000'000 ? 1 : 3;
  const int repetitions = clients >= 1'000'000 ? 5 : 7;
  for (const Pair& pair : pairs) {
    const std::string size = "/" + std::to_string(clients);
    const auto add = [&](const std::string& name, const Change& change) {
      benchmark::RegisterBenchmark(
          (name + size).c_str(),
          [clients, prepare = pair.prepare, change](benchmark::State& state) {
            timeChange(state, clients, prepare, change);
          })
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(iterations)
          ->Repetitions(repetitions);
    };
    add(pair.name, pair.tool);
    for (const int cacheKiB : {0, pair.toolCacheKiB}) {
      const std::string name =
          std::string(pair.name) + (cacheKiB > 0 ? "_PlainSQLSameCache" : "_PlainSQL");
      if (pair.sql.empty()) {
        add(name, [cacheKiB](const std::string& store) { importWithPlainSql(store, cacheKiB); });
      } else {
        add(name, [sql = pair.sql, cacheKiB](const std::string& store) {
          runPlainSql(store + "/admin.syncdb", sql, cacheKiB);
        });
      }
    }
  }
}

std::vector<int> sizes() {
  const char* list = std::getenv("BENCH_ADMIN_CLIENTS");
  std::vector<int> result;
  std::stringstream in(list && *list ? list : "100000");
  for (std::string item; std::getline(in, item, ',');) result.push_back(std::stoi(item));
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  for (const int clients : sizes()) registerSize(clients);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
