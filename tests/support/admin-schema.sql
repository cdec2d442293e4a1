-- The admin database schema, as the framework writes it. The tests build
-- their admin databases with it (support/CorvaneFixtures.cpp) and check the
-- framework's own against it; bench/e2e/run.sh builds its stores with it.
CREATE TABLE clients (client_id TEXT PRIMARY KEY NOT NULL,
                      id_number INTEGER NOT NULL DEFAULT 0,
                      display_name TEXT);
CREATE TABLE sync_states (client_id TEXT NOT NULL REFERENCES clients ON DELETE CASCADE,
                          data_class TEXT NOT NULL,
                          sync_mode INTEGER NOT NULL,
                          PRIMARY KEY (client_id, data_class));
CREATE TABLE data_classes (name TEXT PRIMARY KEY NOT NULL);
CREATE TABLE client_changes (client_id TEXT NOT NULL, key TEXT NOT NULL, value TEXT);
CREATE TABLE conflicts (id INTEGER PRIMARY KEY,
                        client_id TEXT NOT NULL,
                        resolved INTEGER NOT NULL DEFAULT 0);
CREATE TABLE properties (key TEXT PRIMARY KEY NOT NULL, value);
