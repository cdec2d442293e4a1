#pragma once

// Brings DataDirectory from the stored version to 88 and answers 88, or
// raises; may change the reported version for the caller's failure line.
int upgradeSchemaFromVersion(bool fileExists, int storedVersion, int& reportedVersion);
