#!/usr/bin/env bash
# Runs the whole reset of a version-80 store beside sqlite3 doing what the
# reset does to its admin database (the integrity check, then the mark of
# every client in one transaction), on fresh copies of one store, the two
# sides taking turns, and prints the medians, the ratio and its spread over
# the rounds. Given several builds of storelift, each is a side of its own
# (before and after a change), each against the same sqlite3 runs.
#
#   bench/admin/reset.sh [path/to/storelift...]
#
# Environment: BENCH_RESET_CLIENTS (comma-separated sizes, default
# 100000,1000000), BENCH_RESET_ROUNDS (default 7), BENCH_ADMIN_DIR (scratch
# directory, default /var/tmp).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
[ $# -gt 0 ] || set -- "$here/../../build/bin/storelift"
tools=()
for tool in "$@"; do
    tools+=("$(realpath "$tool")")
done
sizes=${BENCH_RESET_CLIENTS:-100000,1000000}
rounds=${BENCH_RESET_ROUNDS:-7}
for command in python3 sqlite3; do
  command -v "$command" >/dev/null || { echo "reset.sh: $command is needed" >&2; exit 1; }
done

scratch=$(mktemp -d "${BENCH_ADMIN_DIR:-/var/tmp}/storelift-reset-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

python3 - "$here/../../examples/sample-store-80" "$scratch" "$sizes" "$rounds" "${tools[@]}" <<'EOF'
import os, shutil, sqlite3, statistics, subprocess, sys, time

sample, scratch, sizes, rounds = sys.argv[1:5]
tools = sys.argv[5:]
rounds = int(rounds)

# What the reset's mark writes, as plain SQL, after the check the reset
# makes of the database first.
MARK = """PRAGMA cache_size = -65536;
PRAGMA integrity_check;
BEGIN;
UPDATE sync_states SET sync_mode = 3;
UPDATE clients SET id_number = ranked.n FROM
  (SELECT rowid AS id, row_number() OVER (ORDER BY rowid) AS n FROM clients) AS ranked
  WHERE clients.rowid = ranked.id;
INSERT INTO client_changes (client_id, key, value)
  SELECT client_id, '_idNumber', NULL FROM clients ORDER BY rowid;
COMMIT;"""

def pristine(clients):
    """The sample version-80 store with an admin database of that many
    clients, three sync states each, a quarter under the retired prefix."""
    store = os.path.join(scratch, f"pristine-{clients}")
    shutil.copytree(sample, store, symlinks=True)
    db = sqlite3.connect(os.path.join(store, "admin.syncdb"))
    db.executescript(f"""
      DELETE FROM sync_states; DELETE FROM clients; DELETE FROM client_changes;
      WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < {clients})
      INSERT INTO clients (client_id, id_number, display_name)
        SELECT (CASE WHEN i % 4 = 1 THEN 'com.palimo.device' ELSE 'com.example.device' END) || i,
               i % 97, 'Device ' || i FROM n;
      INSERT INTO sync_states (client_id, data_class, sync_mode)
        SELECT c.client_id, d.name, c.rowid % 3 FROM clients AS c, data_classes AS d
        ORDER BY c.rowid, d.rowid;""")
    db.commit()
    db.close()
    return store

def timed(command, store):
    work = os.path.join(scratch, "work")
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(store, work, symlinks=True)
    os.sync()  # the copy goes to the disk before the clock starts, on both sides alike
    start = time.perf_counter()
    subprocess.run(command(work), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start

sides = {"sqlite3": lambda work: ["sqlite3", os.path.join(work, "admin.syncdb"), MARK]}
for tool in tools:
    sides[tool] = lambda work, tool=tool: [tool, "-DataDirectory", work]
for clients in (int(size) for size in sizes.split(",")):
    store = pristine(clients)
    times = {name: [] for name in sides}
    for round_ in range(rounds):
        # Turns swap every round, so that neither side always goes first.
        order = list(sides) if round_ % 2 == 0 else list(reversed(list(sides)))
        for name in order:
            times[name].append(timed(sides[name], store))
    sql_ms = statistics.median(times["sqlite3"]) * 1000
    print(f"reset of a version-80 store, {clients:,} clients, {rounds} rounds:"
          f" sqlite3 {sql_ms:.1f} ms")
    for tool in tools:
        ratios = [a / b for a, b in zip(times[tool], times["sqlite3"])]
        tool_ms = statistics.median(times[tool]) * 1000
        print(f"  {tool}: {tool_ms:.1f} ms, ratio {tool_ms / sql_ms:.2f}x"
              f" (per round {min(ratios):.2f}-{max(ratios):.2f})")
    shutil.rmtree(store)
EOF
