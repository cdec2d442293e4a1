#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "corvane/KVRAdminDatabase.h"
#include "corvane/KVRLoadedObjects.h"

// The old admin archive read in one pass of the JSON parser straight into
// plain rows, without a document tree or an object per client: what the
// import writes, and nothing else. Only an archive of the plain shape the
// Palimo server wrote is read so; for anything else (another member, a
// repeated key, a value of another type, a deeper nesting, a NUL, text that
// is not JSON) it answers nothing, and the caller reads the archive through
// the keyed unarchiver, which says what is wrong with it. Whatever this
// reads, the unarchiver reads to the same clients and generation.
struct PlainAdminArchive {
  struct Client {
    std::string_view clientId;
    std::string_view displayName;
    std::size_t firstState = 0;
    std::size_t stateCount = 0;
  };
  std::vector<Client> clients;
  std::vector<KVRAdminDatabase::StoredSyncState> states;
  std::uint32_t syncGeneration = 0;
  kvr::TextArena text;

  static std::optional<PlainAdminArchive> read(std::string_view bytes);
};
