#pragma once

// The tool routine: options, data directory, crash check, migration.
int toolMain(int argc, const char* const* argv);
