#!/usr/bin/env bash
# Times whole runs of the storelift launcher against the nearest plain
# baseline, side by side in one hyperfine run each, and reads the peak memory
# of every command:
#   - a store already at version 88        against /bin/true
#   - version 86 with 10,000 clients       against the same change in plain SQL
#   - 200,000 files at version 30          against rm -rf on a copy
#
#   bench/e2e/run.sh [path/to/bin/storelift]
#
# Environment: RUNS (timed runs for the two small cases, default 30),
# WIPE_RUNS (for the 200,000-file case, default 5), BENCH_E2E_DIR (scratch
# directory, default under /var/tmp).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
storelift=$(realpath "${1:-$here/../../build/bin/storelift}")
runs=${RUNS:-30}
wipeRuns=${WIPE_RUNS:-5}
scratch=${BENCH_E2E_DIR:-$(mktemp -d /var/tmp/storelift-bench-e2e.XXXXXX)}
mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT

for tool in hyperfine /usr/bin/time python3 sqlite3; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is needed" >&2; exit 1; }
done
[ -x "$storelift" ] || { echo "run.sh: no launcher at $storelift" >&2; exit 1; }
# The admin database schema the tests build their stores with.
schema=$here/../../tests/support/admin-schema.sql
[ -r "$schema" ] || { echo "run.sh: no admin schema at $schema" >&2; exit 1; }

# A private environment: no session bus, the default log threshold, and the
# framework's default directories inside the scratch directory.
export XDG_DATA_HOME=$scratch/xdg-data XDG_CONFIG_HOME=$scratch/xdg-config HOME=$scratch/home
export DBUS_SESSION_BUS_ADDRESS=unix:path=$scratch/no-bus JRN_SOCKET=$scratch/no-journal
unset CORVANE_LOG_LEVEL CORVANE_LOG_QUIET
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$HOME"

# Templates: a store at 88, one at 86 with 10,000 clients (a tenth of them
# the retired vendor's, three sync states each), one at 30 with 200,000
# files in 2,000 directories.
python3 - "$scratch" "$schema" <<'PY'
import os, sqlite3, sys
scratch = sys.argv[1]
SCHEMA = open(sys.argv[2]).read()
CLASSES = ["com.vantrel.contacts", "com.vantrel.calendars", "com.vantrel.notes"]

def store(name, version, clients, files):
    d = os.path.join(scratch, name)
    os.makedirs(os.path.join(d, "clientdata"))
    os.makedirs(os.path.join(d, "ClientsWithChanges"))
    with open(os.path.join(d, "data.version"), "w") as f:
        f.write(version)
    db = sqlite3.connect(os.path.join(d, "admin.syncdb"))
    db.executescript(SCHEMA)
    db.executemany("INSERT INTO data_classes VALUES (?)", [(c,) for c in CLASSES])
    rows, states = [], []
    for i in range(clients):
        cid = ("com.palimo.client%d" if i % 10 == 0 else "com.vantrel.client%d") % i
        rows.append((cid, 0, "client %d" % i))
        states.extend((cid, c, 1) for c in CLASSES)
    db.executemany("INSERT INTO clients VALUES (?, ?, ?)", rows)
    db.executemany("INSERT INTO sync_states VALUES (?, ?, ?)", states)
    db.executemany("INSERT INTO conflicts (client_id) VALUES (?)", [(r[0],) for r in rows[:50]])
    db.commit()
    db.close()
    for n in range(files):
        if n % 100 == 0:
            seg = os.path.join(d, "TFSM", "segment%d" % (n // 100))
            os.makedirs(seg)
        with open(os.path.join(seg, "page%d" % (n % 100)), "w") as f:
            f.write("segment page\n")

store("current", "88", 100, 0)
store("clients", "86", 10000, 0)
store("files", "30", 100, 200000)
PY
sync

summary=$scratch/summary.txt
: >"$summary"
work=$scratch/work

peak() {
  sh -c "$1"
  shift
  /usr/bin/time -v "$@" 2>"$scratch/time.txt" >/dev/null
  sed -n 's/.*Maximum resident set size (kbytes): //p' "$scratch/time.txt"
}

report() {  # json case ours-peak baseline-peak
  python3 - "$@" >>"$summary" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
ours, base = results[0], results[1]
print(f"{sys.argv[2]:34} storelift {ours['median'] * 1000:9.2f} ms   "
      f"{base['command']:>10} {base['median'] * 1000:9.2f} ms   "
      f"ratio {ours['median'] / base['median']:6.2f}   "
      f"peak RSS {sys.argv[3]} KiB vs {sys.argv[4]} KiB")
PY
}

# 1. Nothing to do: the cost over starting a process is the durable write.
prepare="rm -rf $work && cp -a $scratch/current $work && sync"
sh -c "$prepare"
hyperfine -N --warmup 10 --runs "$runs" --export-json "$scratch/current.json" \
  --command-name storelift "$storelift -DataDirectory $work" \
  --command-name /bin/true "/bin/true" \
  --command-name "storelift --version" "$storelift --version"
report "$scratch/current.json" "version 88" \
  "$(peak "$prepare" "$storelift" -DataDirectory "$work")" "$(peak true /bin/true)"
# The same process that stops before touching any file: what is left of the
# difference is the run's own work, mostly the durable write.
python3 - "$scratch/current.json" >>"$summary" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
print(f"{'  start-up alone (--version)':34} storelift {results[2]['median'] * 1000:9.2f} ms   "
      f"run's own work {(results[0]['median'] - results[2]['median']) * 1000:6.2f} ms")
PY

# 2. In place from 86: conflict count and the retired vendor's clients.
prepare="rm -rf $work && cp -a $scratch/clients $work && sync"
sql="sqlite3 $work/admin.syncdb \"BEGIN; DELETE FROM sync_states WHERE client_id LIKE 'com.palimo.%'; DELETE FROM clients WHERE client_id LIKE 'com.palimo.%'; COMMIT; SELECT count(*) FROM conflicts WHERE resolved = 0;\" > $work/conflict.count && printf 88 > $work/data.version"
hyperfine --runs "$runs" --prepare "$prepare" --export-json "$scratch/clients.json" \
  --command-name storelift "$storelift -DataDirectory $work" \
  --command-name "plain SQL" "$sql"
report "$scratch/clients.json" "version 86, 10,000 clients" \
  "$(peak "$prepare" "$storelift" -DataDirectory "$work")" "$(peak "$prepare" sh -c "$sql")"

# 3. Wipe and rebuild from 30 against removing the same tree.
prepare="rm -rf $work && cp -a $scratch/files $work && sync"
hyperfine -N --runs "$wipeRuns" --prepare "sh -c '$prepare'" --export-json "$scratch/files.json" \
  --command-name storelift "$storelift -DataDirectory $work" \
  --command-name "rm -rf" "rm -rf $work"
report "$scratch/files.json" "version 30, 200,000 files" \
  "$(peak "$prepare" "$storelift" -DataDirectory "$work")" "$(peak "$prepare" rm -rf "$work")"

echo
echo "medians (storelift / baseline), $runs runs, $wipeRuns for the wipe:"
cat "$summary"
