#pragma once

// Writes the short usage text, or the version line, on standard output.
void printToolUsage();
void printToolVersion();
