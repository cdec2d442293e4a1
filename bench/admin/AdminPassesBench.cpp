// The two client passes over a large admin database, each beside the same
// change made by plain set-based SQL statements on a copy of the database.
//
// Every iteration works on a fresh copy of one pristine database (100,000
// clients, 300,000 sync states, a quarter of the clients under the retired
// vendor prefix) in BENCH_ADMIN_DIR (default /var/tmp, a disk, so commits pay
// for their fsyncs as they would in a store); only the pass itself is timed.
// The plain SQL runs once with SQLite's default cache and once with the
// 64 MiB cache the data manager gives its own connection.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "admin/ClientMaintenance.h"
#include "support/CorvaneFixtures.h"

namespace {

constexpr int kClients = 100'000;
constexpr const char* kDataClasses[] = {"Contacts", "Calendars", "Notes"};

class Workspace {
 public:
  Workspace() {
    const char* base = std::getenv("BENCH_ADMIN_DIR");
    std::string templ =
        std::filesystem::path(base && *base ? base : "/var/tmp") / "storelift-admin-bench-XXXXXX";
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    root_ = templ;
    std::filesystem::create_directory(root_ / "store");
    buildPristine(root_ / "pristine.syncdb");
  }
  ~Workspace() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // A fresh copy of the pristine database as store/admin.syncdb.
  std::string freshStore() {
    const auto target = root_ / "store" / "admin.syncdb";
    std::filesystem::copy_file(root_ / "pristine.syncdb", target,
                               std::filesystem::copy_options::overwrite_existing);
    return (root_ / "store").string();
  }

 private:
  static void buildPristine(const std::filesystem::path& path) {
    testing_support::AdminDatabase pristine;
    pristine.clients.reserve(kClients);
    for (int i = 0; i < kClients; ++i) {
      testing_support::AdminClient& client = pristine.clients.emplace_back();
      client.clientId =
          (i % 4 == 1 ? "com.palimo.device" : "com.example.device") + std::to_string(i);
      client.idNumber = i % 97;
      client.displayName = "Device " + std::to_string(i);
      for (const char* dataClass : kDataClasses) client.syncStates.push_back({dataClass, i % 3});
    }
    testing_support::writeAdminDatabase(path, pristine);
  }

  std::filesystem::path root_;
};

Workspace& workspace() {
  static Workspace shared;
  return shared;
}

template <typename Pass>
void timePass(benchmark::State& state, Pass pass) {
  for (auto _ : state) {
    const std::string store = workspace().freshStore();
    const auto start = std::chrono::steady_clock::now();
    pass(store);
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

void runTool(bool (*pass)(const Store&, DryRunRecorder*), const std::string& store) {
  if (!pass(Store(WbString(store)), nullptr)) throw std::runtime_error("the pass answered NO");
}

void runPlainSql(const std::string& store, const char* sql, bool bigCache) {
  testing_support::TestDatabase db(store + "/admin.syncdb");
  if (bigCache) db.exec("PRAGMA cache_size = -65536");
  db.exec(sql);
}

constexpr const char* kMarkSql =
    "BEGIN;"
    "UPDATE sync_states SET sync_mode = 3;"
    "UPDATE clients SET id_number = ranked.n FROM"
    " (SELECT rowid AS id, row_number() OVER (ORDER BY rowid) AS n FROM clients) AS ranked"
    " WHERE clients.rowid = ranked.id;"
    "INSERT INTO client_changes (client_id, key, value)"
    " SELECT client_id, '_idNumber', NULL FROM clients ORDER BY rowid;"
    "COMMIT";

// GLOB is case-sensitive, as the prefix test is, and uses the key indexes.
constexpr const char* kUnregisterSql =
    "BEGIN;"
    "DELETE FROM sync_states WHERE client_id GLOB 'com.palimo.*';"
    "DELETE FROM clients WHERE client_id GLOB 'com.palimo.*';"
    "COMMIT";

void BM_MarkClientsForRefresh(benchmark::State& state) {
  timePass(state, [](const std::string& store) { runTool(markClientsForRefresh, store); });
}
void BM_MarkClientsForRefresh_PlainSQL(benchmark::State& state) {
  timePass(state, [](const std::string& store) { runPlainSql(store, kMarkSql, false); });
}
void BM_MarkClientsForRefresh_PlainSQL64MiBCache(benchmark::State& state) {
  timePass(state, [](const std::string& store) { runPlainSql(store, kMarkSql, true); });
}
void BM_UnregisterPalimoClients(benchmark::State& state) {
  timePass(state, [](const std::string& store) { runTool(unregisterPalimoClients, store); });
}
void BM_UnregisterPalimoClients_PlainSQL(benchmark::State& state) {
  timePass(state, [](const std::string& store) { runPlainSql(store, kUnregisterSql, false); });
}
void BM_UnregisterPalimoClients_PlainSQL64MiBCache(benchmark::State& state) {
  timePass(state, [](const std::string& store) { runPlainSql(store, kUnregisterSql, true); });
}

#define ADMIN_BENCHMARK(name) \
  BENCHMARK(name)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(7)

ADMIN_BENCHMARK(BM_MarkClientsForRefresh);
ADMIN_BENCHMARK(BM_MarkClientsForRefresh_PlainSQL);
ADMIN_BENCHMARK(BM_MarkClientsForRefresh_PlainSQL64MiBCache);
ADMIN_BENCHMARK(BM_UnregisterPalimoClients);
ADMIN_BENCHMARK(BM_UnregisterPalimoClients_PlainSQL);
ADMIN_BENCHMARK(BM_UnregisterPalimoClients_PlainSQL64MiBCache);

}  // namespace

BENCHMARK_MAIN();
