#!/usr/bin/env bash
# Builds the sample Corvane stores of older schema versions that the README's
# worked example upgrades:
#
#   sample-store-86  upgraded in place: a stale conflict count, and a client
#                    of the retired vendor ("com.palimo.") to unregister
#   sample-store-80  reset: a sound admin database whose clients go into a
#                    refresh, client directories to thin, stale truth segments
#   sample-store-30  too old: wiped and rebuilt; it holds an archive of the
#                    older Palimo format ("palimo.adminarchive")
#
# Usage: examples/make-sample-store.sh DIR
# Each sample-store-NN directory under DIR is made anew; nothing else in DIR
# is touched. The shipped samples are made with
#   examples/make-sample-store.sh examples
set -euo pipefail

if [[ $# -ne 1 || -z $1 ]]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
command -v sqlite3 >/dev/null || {
  echo "$0: sqlite3 is needed (apt-get install sqlite3)" >&2
  exit 1
}
readonly out=$1
mkdir -p -- "$out"

# The admin database schema, as the sync framework writes it.
readonly admin_schema="
CREATE TABLE clients (client_id TEXT PRIMARY KEY NOT NULL,
                      id_number INTEGER NOT NULL DEFAULT 0,
                      display_name TEXT);
CREATE TABLE sync_states (client_id TEXT NOT NULL
                            REFERENCES clients ON DELETE CASCADE,
                          data_class TEXT NOT NULL,
                          sync_mode INTEGER NOT NULL,
                          PRIMARY KEY (client_id, data_class));
CREATE TABLE data_classes (name TEXT PRIMARY KEY NOT NULL);
CREATE TABLE client_changes (client_id TEXT NOT NULL,
                             key TEXT NOT NULL, value TEXT);
CREATE TABLE conflicts (id INTEGER PRIMARY KEY,
                        client_id TEXT NOT NULL,
                        resolved INTEGER NOT NULL DEFAULT 0);
CREATE TABLE properties (key TEXT PRIMARY KEY NOT NULL, value);
"

# A fresh store directory; only the fixed sample names are ever removed.
fresh_store() {
  local store=$out/$1
  rm -rf -- "$store"
  mkdir -p -- "$store"
  printf '%s' "$store"
}

admin_database() {
  local path=$1 rows=$2
  sqlite3 -bail "$path" "$admin_schema BEGIN; $rows COMMIT;"
}

make_store_86() {
  local store
  store=$(fresh_store sample-store-86)
  printf '86' >"$store/data.version"
  # Stale: the database holds three unresolved conflicts.
  printf '7' >"$store/conflict.count"
  admin_database "$store/admin.syncdb" "
    INSERT INTO clients VALUES ('com.vantrel.mail', 1, 'Vantrel Mail'),
                               ('com.palimo.bookmarks', 2, 'Palimo Bookmarks'),
                               ('com.vantrel.notes', 3, 'Vantrel Notes'),
                               ('org.example.tasks', 4, 'Example Tasks');
    INSERT INTO sync_states VALUES ('com.vantrel.mail', 'com.vantrel.contacts', 1),
                                   ('com.vantrel.mail', 'com.vantrel.calendars', 1),
                                   ('com.palimo.bookmarks', 'com.vantrel.bookmarks', 2),
                                   ('com.vantrel.notes', 'com.vantrel.notes', 1),
                                   ('org.example.tasks', 'com.vantrel.calendars', 2);
    INSERT INTO data_classes VALUES ('com.vantrel.contacts'), ('com.vantrel.calendars'),
                                    ('com.vantrel.bookmarks'), ('com.vantrel.notes');
    INSERT INTO conflicts VALUES (1, 'com.vantrel.mail', 0), (2, 'com.vantrel.mail', 1),
                                 (3, 'com.vantrel.notes', 0), (4, 'com.palimo.bookmarks', 0);
    INSERT INTO properties VALUES ('sync_generation', 42);"
  mkdir -p -- "$store/clientdata/com.vantrel.mail"
  printf 'Vantrel Mail\n' >"$store/clientdata/com.vantrel.mail/clientname.txt"
}

make_store_80() {
  local store state=3f786850e387550fdab836ed7e6dc881de23001b
  store=$(fresh_store sample-store-80)
  printf '80' >"$store/data.version"
  admin_database "$store/admin.syncdb" "
    INSERT INTO clients VALUES ('com.vantrel.mail', 7, 'Vantrel Mail'),
                               ('com.vantrel.notes', 12, 'Vantrel Notes'),
                               ('org.example.tasks', 30, 'Example Tasks');
    INSERT INTO sync_states VALUES ('com.vantrel.mail', 'com.vantrel.contacts', 1),
                                   ('com.vantrel.notes', 'com.vantrel.notes', 2),
                                   ('org.example.tasks', 'com.vantrel.calendars', 1);
    INSERT INTO data_classes VALUES ('com.vantrel.contacts'), ('com.vantrel.notes'),
                                    ('com.vantrel.calendars');
    INSERT INTO properties VALUES ('sync_generation', 9);"
  # A client's directory keeps clientname.txt and its 40-character state
  # entries; the rest is left over from the old server.
  local mail=$store/clientdata/com.vantrel.mail
  mkdir -p -- "$mail/cache"
  printf 'Vantrel Mail\n' >"$mail/clientname.txt"
  printf 'state\n' >"$mail/$state"
  printf 'lock\n' >"$mail/$state.lock"
  printf 'old\n' >"$mail/cache/blob"
  printf 'sync started\n' >"$mail/sync.log"
  mkdir -p -- "$store/clientdata/com.vantrel.notes"
  printf 'Vantrel Notes\n' >"$store/clientdata/com.vantrel.notes/clientname.txt"
  mkdir -p -- "$store/ClientsWithChanges" "$store/TFSM/com.vantrel.retired"
  printf '' >"$store/ClientsWithChanges/com.vantrel.mail"
  printf 'old segment\n' >"$store/TFSM/com.vantrel.retired/segment.dat"
}

make_store_30() {
  local store
  store=$(fresh_store sample-store-30)
  printf '30' >"$store/data.version"
  cat >"$store/palimo.adminarchive" <<'EOF'
{
  "clients": {
    "com.palimo.calendar": {
      "$class": "KVRClient",
      "clientId": "com.palimo.calendar",
      "displayName": "Palimo Calendar",
      "syncStates": [
        {"$class": "KVRSyncState", "dataClass": "com.vantrel.calendars", "syncMode": 1}
      ]
    },
    "com.vantrel.mail": {
      "$class": "KVRClient",
      "clientId": "com.vantrel.mail",
      "displayName": "Vantrel Mail",
      "syncStates": [
        {"$class": "KVRSyncState", "dataClass": "com.vantrel.contacts", "syncMode": 1},
        {"$class": "KVRSyncState", "dataClass": "com.vantrel.calendars", "syncMode": 2}
      ]
    }
  },
  "syncgeneration": 17
}
EOF
  printf '2019-03-02T08:15:00Z Quarnel[311] 3: store opened at version 30\n' \
    >"$store/corvane.log"
  printf 'palimo=1\n' >"$store/palimo.prefs"
}

make_store_86
make_store_80
make_store_30
