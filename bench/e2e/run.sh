#!/usr/bin/env bash
# Times whole runs of the storelift launcher against the nearest plain
# baseline, side by side in one hyperfine run each, and reads the peak memory
# of every command:
#   - a store already at version 88        against a C launcher that loads
#                                            one small C library and exits
#   - version 86 with 10,000 clients       against the same change in plain SQL
#   - 200,000 files at version 30          against rm -rf on a copy, with the
#                                            file system synced before each
# and counts the system calls of the run at 88.
#
#   bench/e2e/run.sh [--million] [path/to/bin/storelift]
#
# --million also wipes a store of 1,000,000 files in 10,000 directories
# (several minutes, and about 4 GB of disk). Environment: RUNS (timed runs
# for the two small cases, default 30), WIPE_RUNS (for the wipes, default 5),
# BENCH_E2E_DIR (scratch directory, default under /var/tmp).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
million=false
if [ "${1:-}" = "--million" ]; then
  million=true
  shift
fi
storelift=$(realpath "${1:-$here/../../build/bin/storelift}")
runs=${RUNS:-30}
wipeRuns=${WIPE_RUNS:-5}
scratch=${BENCH_E2E_DIR:-$(mktemp -d /var/tmp/storelift-bench-e2e.XXXXXX)}
mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT

for tool in hyperfine /usr/bin/time python3 sqlite3 cc; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is needed" >&2; exit 1; }
done
[ -x "$storelift" ] || { echo "run.sh: no launcher at $storelift" >&2; exit 1; }
# The admin database schema the tests build their stores with.
schema=$here/../../tests/support/admin-schema.sql
[ -r "$schema" ] || { echo "run.sh: no admin schema at $schema" >&2; exit 1; }

# The floor of any launcher of this shape: our own launcher's source, built
# beside a C library whose main returns at once; and the same launcher with a
# C++ library that only links the C++ runtime, which every C++ tool library
# loads.
floor=$scratch/floor
mkdir -p "$floor/c" "$floor/cxx"
cc -O2 -DSTORELIFT_BIN_TO_LIB='"."' -o "$floor/c/storelift" "$here/../../launcher/storelift_launcher.c"
cp "$floor/c/storelift" "$floor/cxx/storelift"
printf 'int main(void) { return 0; }\n' >"$floor/c/library.c"
cc -O2 -shared -fPIC -o "$floor/c/libstorelift.so" "$floor/c/library.c"
printf '#include <string>\nextern "C" __attribute__((visibility("default"))) int main() { return std::string(1, 0).size() == 2; }\n' >"$floor/cxx/library.cpp"
c++ -O2 -shared -fPIC -o "$floor/cxx/libstorelift.so" "$floor/cxx/library.cpp"

# A private environment: no session bus, the default log threshold, and the
# framework's default directories inside the scratch directory.
export XDG_DATA_HOME=$scratch/xdg-data XDG_CONFIG_HOME=$scratch/xdg-config HOME=$scratch/home
export DBUS_SESSION_BUS_ADDRESS=unix:path=$scratch/no-bus JRN_SOCKET=$scratch/no-journal
unset CORVANE_LOG_LEVEL CORVANE_LOG_QUIET
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$HOME"

# Templates: a store at 88, one at 86 with 10,000 clients (a tenth of them
# the retired vendor's, three sync states each), one at 30 with 200,000
# files in 2,000 directories, and with --million one at 30 with a million.
python3 - "$scratch" "$schema" "$million" <<'PY'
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
if sys.argv[3] == "true":
    store("million", "30", 100, 1000000)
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
      f"{base['command']:>14} {base['median'] * 1000:9.2f} ms   "
      f"ratio {ours['median'] / base['median']:5.2f}   "
      f"peak RSS {sys.argv[3]} KiB vs {sys.argv[4]} KiB")
PY
}

# 1. Nothing to do: the run's cost over starting a process that loads a
# library.
prepare="rm -rf $work && cp -a $scratch/current $work && sync"
sh -c "$prepare"
hyperfine -N --warmup 10 --runs "$runs" --export-json "$scratch/current.json" \
  --command-name storelift "$storelift -DataDirectory $work" \
  --command-name "C launcher" "$floor/c/storelift" \
  --command-name "C++ library" "$floor/cxx/storelift" \
  --command-name "storelift --version" "$storelift --version" \
  --command-name /bin/true "/bin/true"
report "$scratch/current.json" "version 88" \
  "$(peak "$prepare" "$storelift" -DataDirectory "$work")" "$(peak true "$floor/c/storelift")"
python3 - "$scratch/current.json" >>"$summary" <<'PY'
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
c = r["C launcher"]
for name in ("C++ library", "storelift --version", "/bin/true"):
    print(f"  {name:32} {r[name] * 1000:9.2f} ms   ratio to the C launcher {r[name] / c:5.2f}")
PY
if command -v strace >/dev/null; then
  sh -c "$prepare"
  strace -f -o "$scratch/calls.txt" "$storelift" -DataDirectory "$work"
  strace -f -o "$scratch/c-calls.txt" "$floor/c/storelift"
  echo "  system calls of the run at 88: $(grep -vc ' +++ ' "$scratch/calls.txt")" \
    "(the C launcher: $(grep -vc ' +++ ' "$scratch/c-calls.txt"))" >>"$summary"
fi

# 2. In place from 86: conflict count and the retired vendor's clients.
prepare="rm -rf $work && cp -a $scratch/clients $work && sync"
sql="sqlite3 $work/admin.syncdb \"BEGIN; DELETE FROM sync_states WHERE client_id LIKE 'com.palimo.%'; DELETE FROM clients WHERE client_id LIKE 'com.palimo.%'; COMMIT; SELECT count(*) FROM conflicts WHERE resolved = 0;\" > $work/conflict.count && printf 88 > $work/data.version"
hyperfine --runs "$runs" --prepare "$prepare" --export-json "$scratch/clients.json" \
  --command-name storelift "$storelift -DataDirectory $work" \
  --command-name "plain SQL" "$sql"
report "$scratch/clients.json" "version 86, 10,000 clients" \
  "$(peak "$prepare" "$storelift" -DataDirectory "$work")" "$(peak "$prepare" sh -c "$sql")"

# 3. Wipe and rebuild from 30 against removing the same tree, each starting
# with nothing left to write back.
wipe() {  # template label
  prepare="rm -rf $work && cp -a $scratch/$1 $work && sync"
  hyperfine -N --runs "$wipeRuns" --prepare "sh -c '$prepare'" --export-json "$scratch/$1.json" \
    --command-name storelift "$storelift -DataDirectory $work" \
    --command-name "rm -rf" "rm -rf $work"
  report "$scratch/$1.json" "$2" \
    "$(peak "$prepare" "$storelift" -DataDirectory "$work")" "$(peak "$prepare" rm -rf "$work")"
}
wipe files "version 30, 200,000 files"
if $million; then
  wipe million "version 30, 1,000,000 files"
fi

echo
echo "medians (storelift / baseline), $runs runs, $wipeRuns for the wipes:"
cat "$summary"
