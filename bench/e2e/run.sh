#!/usr/bin/env bash
# Times whole runs of the storelift launcher against the nearest plain
# baseline, the two sides interleaved (rounds that alternate which side goes
# first), and reads the peak memory of every command:
#   - a store already at version 88        against the C floor: a C launcher
#                                            that loads a C library which
#                                            creates the crash sentinel, reads
#                                            data.version and removes the
#                                            sentinel (and against the same
#                                            launcher with a C library that
#                                            returns at once, with a C++ one,
#                                            and /bin/true)
#   - version 86 with 10,000 clients       against the same change in plain
#                                            SQL, its files written as
#                                            durably as the tool writes them
#   - 200,000 files at version 30          against rm -rf on a copy, the
#                                            page cache dropped before each
#                                            side when run as root
# and counts the system calls of the run at 88.
#
#   bench/e2e/run.sh [--million] [path/to/bin/storelift]
#
# --million also wipes a store of 1,000,000 files in 10,000 directories
# (several minutes, and about 4 GB of disk). Environment: RUNS (timed runs of
# each command for the two small cases, default 30), ROUNDS (the rounds the
# run at 88 spreads them over, default 10), WIPE_RUNS (for the wipes, default
# 5), BENCH_E2E_DIR (scratch directory, default under /var/tmp).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
million=false
if [ "${1:-}" = "--million" ]; then
  million=true
  shift
fi
storelift=$(realpath "${1:-$here/../../build/bin/storelift}")
runs=${RUNS:-30}
rounds=${ROUNDS:-10}
wipeRuns=${WIPE_RUNS:-5}
scratch=${BENCH_E2E_DIR:-$(mktemp -d /var/tmp/storelift-bench-e2e.XXXXXX)}
mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT

for tool in hyperfine /usr/bin/time python3 sqlite3 cc c++; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is needed" >&2; exit 1; }
done
[ -x "$storelift" ] || { echo "run.sh: no launcher at $storelift" >&2; exit 1; }
# The admin database schema the tests build their stores with.
schema=$here/../../tests/support/admin-schema.sql
[ -r "$schema" ] || { echo "run.sh: no admin schema at $schema" >&2; exit 1; }

# The floor of any launcher of this shape: a C launcher that opens the
# library beside it by its full path and calls its main. Beside it, in one
# directory each: the C floor's library, which does the least a run at 88
# must (create the crash sentinel, read data.version, remove the sentinel);
# a C library whose main returns at once; and a C++ library that only links
# the shared C++ runtime.
floor=$scratch/floor
mkdir -p "$floor/floor" "$floor/c" "$floor/cxx"
cat >"$floor/launcher.c" <<'C'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
int main(void) {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - sizeof "libfloor.so");
  if (length < 0) return 127;
  path[length] = '\0';
  strcpy(strrchr(path, '/') + 1, "libfloor.so");
  void* library = dlopen(path, RTLD_LAZY | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "floor: %s\n", dlerror());
    return 127;
  }
  void* symbol = dlsym(library, "main");
  if (symbol == NULL) return 127;
  int (*entry)(void);
  memcpy(&entry, &symbol, sizeof entry);
  exit(entry());
}
C
cat >"$floor/floor/library.c" <<'C'
#define _GNU_SOURCE
#include <fcntl.h>
#include <unistd.h>
static const char* directory = ".";
/* glibc hands a library's constructors the program's arguments:
 * launcher -DataDirectory DIR. */
__attribute__((constructor)) static void arguments(int argc, char** argv, char** envp) {
  (void)envp;
  if (argc > 2) directory = argv[2];
}
int main(void) {
  const int store = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (store < 0) return 1;
  const int sentinel =
      openat(store, "storeliftCrashSentinel", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (sentinel < 0 || close(sentinel) != 0) return 1;
  char version[16];
  const int file = openat(store, "data.version", O_RDONLY | O_CLOEXEC);
  const ssize_t length = file < 0 ? -1 : read(file, version, sizeof version);
  if (file >= 0) close(file);
  if (unlinkat(store, "storeliftCrashSentinel", 0) != 0) return 1;
  return length >= 2 && version[0] == '8' && version[1] == '8' ? 0 : 1;
}
C
printf 'int main(void) { return 0; }\n' >"$floor/c/library.c"
printf '#include <string>\nextern "C" __attribute__((visibility("default"))) int main() { return std::string(1, 0).size() == 2; }\n' >"$floor/cxx/library.cpp"
for side in floor c cxx; do
  cc -O2 -o "$floor/$side/launcher" "$floor/launcher.c"
done
cc -O2 -shared -fPIC -o "$floor/floor/libfloor.so" "$floor/floor/library.c"
cc -O2 -shared -fPIC -o "$floor/c/libfloor.so" "$floor/c/library.c"
c++ -O2 -shared -fPIC -o "$floor/cxx/libfloor.so" "$floor/cxx/library.cpp"

# What the plain SQL needs to write its files as the tool does: each
# DIR/NAME.tmp synced, renamed over DIR/NAME, and the directory synced.
cat >"$floor/publish.c" <<'C'
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int directory = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return 1;
  for (int i = 2; i < argc; ++i) {
    char temporary[4096];
    const int length = snprintf(temporary, sizeof temporary, "%s.tmp", argv[i]);
    if (length < 0 || (size_t)length >= sizeof temporary) return 1;
    const int file = openat(directory, temporary, O_WRONLY | O_CLOEXEC);
    if (file < 0 || fsync(file) != 0 || close(file) != 0) return 1;
    if (renameat(directory, temporary, directory, argv[i]) != 0 || fsync(directory) != 0) return 1;
  }
  return close(directory) != 0;
}
C
cc -O2 -o "$floor/publish" "$floor/publish.c"

# Interleaved timing. `interleave.py OUT ROUNDS RUNS WARMUP PREPARE SHELL
# name=command...` runs ROUNDS hyperfine rounds of RUNS runs of every
# command, the order of the commands reversed every other round, so that a
# drift of the machine or the disk falls on both sides alike; OUT gets every
# command's times, and its median, quartiles and per-round medians.
cat >"$scratch/interleave.py" <<'PY'
import json, statistics, subprocess, sys, tempfile
out, rounds, runs, warmup, prepare, shell = sys.argv[1:7]
commands = [a.split("=", 1) for a in sys.argv[7:]]
times = {name: [] for name, _ in commands}
perRound = {name: [] for name, _ in commands}
for r in range(int(rounds)):
    order = commands if r % 2 == 0 else commands[::-1]
    with tempfile.NamedTemporaryFile(suffix=".json") as f:
        args = ["hyperfine", "--style", "none", "--runs", runs, "--warmup", warmup,
                "--export-json", f.name]
        if shell == "none":
            args.append("-N")
        if prepare:
            args += ["--prepare", prepare]
        for name, command in order:
            args += ["--command-name", name, command]
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for result in json.load(open(f.name))["results"]:
            times[result["command"]] += result["times"]
            perRound[result["command"]].append(statistics.median(result["times"]))
summary = {}
for name, _ in commands:
    t = sorted(times[name])
    q = statistics.quantiles(t, n=4) if len(t) > 1 else [t[0]] * 3
    summary[name] = {"median": statistics.median(t), "q1": q[0], "q3": q[2],
                     "min": t[0], "max": t[-1], "rounds": perRound[name], "times": times[name]}
json.dump({"order": [n for n, _ in commands], "results": summary}, open(out, "w"))
PY

# Ratio lines: `compare.py JSON label reference ours-peak reference-peak`;
# the first command is ours, the reference is named. The spread is the
# quartiles of all runs, the per-round range that of the rounds' medians.
cat >"$scratch/compare.py" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
label, reference = sys.argv[2], sys.argv[3]
results = data["results"]
ours, base = results[data["order"][0]], results[reference]
ratios = [a / b for a, b in zip(ours["rounds"], base["rounds"])]
ms = lambda x: f"{x * 1000:.2f}"
line = (f"{label:34} storelift {ms(ours['median']):>8} ms ({ms(ours['q1'])}-{ms(ours['q3'])})   "
        f"{reference:>10} {ms(base['median']):>8} ms ({ms(base['q1'])}-{ms(base['q3'])})   "
        f"ratio {ours['median'] / base['median']:5.2f} (per round {min(ratios):.2f}-{max(ratios):.2f})")
if len(sys.argv) > 5:
    line += f"   peak RSS {sys.argv[4]} KiB vs {sys.argv[5]} KiB"
print(line)
for name in data["order"][1:]:
    if name != reference:
        r = results[name]
        print(f"  {name:32} {ms(r['median']):>8} ms ({ms(r['q1'])}-{ms(r['q3'])})   "
              f"ratio to the {reference} {r['median'] / base['median']:5.2f}")
PY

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

# 1. Nothing to do: the run's cost over the C floor. The floor's library
# leaves the store as it found it, so both sides run on one copy.
prepare="rm -rf $work && cp -a $scratch/current $work && sync"
sh -c "$prepare"
perRound=$(((runs + rounds - 1) / rounds))
python3 "$scratch/interleave.py" "$scratch/current.json" "$rounds" "$perRound" 3 "" none \
  "storelift=$storelift -DataDirectory $work" \
  "C floor=$floor/floor/launcher -DataDirectory $work" \
  "C launcher=$floor/c/launcher" \
  "C++ library=$floor/cxx/launcher" \
  "storelift --version=$storelift --version" \
  "/bin/true=/bin/true"
python3 "$scratch/compare.py" "$scratch/current.json" "version 88" "C floor" \
  "$(peak "$prepare" "$storelift" -DataDirectory "$work")" \
  "$(peak "$prepare" "$floor/floor/launcher" -DataDirectory "$work")" >>"$summary"
if command -v strace >/dev/null; then
  sh -c "$prepare"
  strace -f -o "$scratch/calls.txt" "$storelift" -DataDirectory "$work"
  strace -f -o "$scratch/floor-calls.txt" "$floor/floor/launcher" -DataDirectory "$work"
  echo "  system calls of the run at 88: $(grep -vc ' +++ ' "$scratch/calls.txt")," \
    "$(grep -c ' = -1 ' "$scratch/calls.txt") of them failed" \
    "(the C floor: $(grep -vc ' +++ ' "$scratch/floor-calls.txt")," \
    "$(grep -c ' = -1 ' "$scratch/floor-calls.txt") failed)" >>"$summary"
  grep ' = -1 ' "$scratch/calls.txt" | sed 's/^[0-9]* */    failed: /' | cut -c1-110 >>"$summary"
fi

# 2. In place from 86: the conflict count and the retired vendor's clients.
# The fastest plain SQL: a key range, which both primary keys' indexes
# serve (LIKE is case-blind and cannot use them), and the two files written
# through a temporary, synced, renamed and the directory synced, as the tool
# writes them. The sides alternate run by run.
prepare="rm -rf $work && cp -a $scratch/clients $work && sync"
range="client_id >= 'com.palimo.' AND client_id < 'com.palimo/'"
sql="sqlite3 $work/admin.syncdb \"BEGIN; DELETE FROM sync_states WHERE $range; DELETE FROM clients WHERE $range; COMMIT; SELECT count(*) FROM conflicts WHERE resolved = 0;\" > $work/conflict.count.tmp && printf 88 > $work/data.version.tmp && $floor/publish $work conflict.count data.version"
python3 "$scratch/interleave.py" "$scratch/clients.json" "$runs" 1 0 "$prepare" sh \
  "storelift=$storelift -DataDirectory $work" \
  "plain SQL=$sql"
python3 "$scratch/compare.py" "$scratch/clients.json" "version 86, 10,000 clients" "plain SQL" \
  "$(peak "$prepare" "$storelift" -DataDirectory "$work")" \
  "$(peak "$prepare" sh -c "$sql")" >>"$summary"

# 3. Wipe and rebuild from 30 against removing the same tree, each side on a
# fresh copy, through the removal benchmarks' interleaving (bench/interleave.py:
# the sides take turns, the caches are dropped before each as root, and the
# CPU time and peak RSS stand beside the wall time).
wipe() {  # template label
  python3 "$here/../interleave.py" --prepare "rm -rf $work && cp -a $scratch/$1 $work" \
    --runs "$wipeRuns" --label "$2" \
    "storelift=$storelift -DataDirectory $work" \
    "rm -rf=rm -rf $work" >>"$summary"
}
wipe files "version 30, 200,000 files"
if $million; then
  wipe million "version 30, 1,000,000 files"
fi

echo
echo "medians (quartiles) of storelift and its baseline, interleaved:" \
  "$runs runs in $rounds rounds at 88, $runs alternating runs at 86, $wipeRuns for the wipes:"
cat "$summary"
