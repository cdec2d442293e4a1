#pragma once

// Carries palimo.adminarchive into admin.syncdb and moves it to
// schemas.adminarchive. Answers YES; raises when the archive exists but
// cannot be read.
bool importOldAdminArchive();
