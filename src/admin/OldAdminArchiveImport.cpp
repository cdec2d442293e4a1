#include "admin/OldAdminArchiveImport.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/WbCollections.h"
#include "base/WbException.h"
#include "base/WbFileManager.h"
#include "base/WbKeyedUnarchiver.h"
#include "base/WbString.h"
#include "corvane/KVRAdminDatabase.h"
#include "corvane/KVRClient.h"
#include "corvane/KVRException.h"

namespace {

// Plain literals: a global string object would run code when the library
// is loaded.
constexpr char kClientsKey[] = "clients";
constexpr char kSyncGenerationKey[] = "syncgeneration";

std::optional<std::uint32_t> generationValue(const WbNumber& number) {
  constexpr auto kLargest = std::numeric_limits<std::uint32_t>::max();
  return std::visit(
      [](auto value) -> std::optional<std::uint32_t> {
        using Value = decltype(value);
        // Without this case a boolean would take the integer branch, and true would pass as
        // generation 1.
        if constexpr (std::is_same_v<Value, bool>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<Value, double>) {
          // The range has to be settled before the cast, because converting a double that does not
          // fit is undefined. 7.0 gives 7, while 7.5 and 4294967296.0 give nothing.
          if (!std::isfinite(value) || std::trunc(value) != value || value < 0 ||
              value > kLargest) {
            return std::nullopt;
          }
          return static_cast<std::uint32_t>(value);
        } else {
          // Compared in 64 bits, so that 4294967296 is refused; cast first, it would wrap to 0.
          if (value < 0 || static_cast<std::uint64_t>(value) > kLargest) {
            return std::nullopt;
          }
          return static_cast<std::uint32_t>(value);
        }
      },
      number.value());
}

// Names a wrong value without printing a collection whole: the archive may
// hold megabytes in its place.
WbString describeValue(const WbObject& object) {
  if (const auto* text = dynamic_cast<const WbString*>(&object)) {
    // A string of 40 characters is still quoted; from 41 on only its length is told.
    constexpr std::size_t kShown = 40;
    if (text->length() <= kShown) {
      return WbString::stringWithFormat("the string \"%@\"", *text);
    }
    return WbString::stringWithFormat("a string of %lu characters", text->length());
  }
  if (const auto* number = dynamic_cast<const WbNumber*>(&object)) {
    if (number->isBoolean()) {
      return WbString(number->boolValue() ? "the boolean true" : "the boolean false");
    }
    return WbString::stringWithFormat("the number %@", *number);
  }
  return WbString::stringWithFormat("a %@", object.className());
}

// A missing key reads as 0, as a nil number would; anything
// else must fit the admin database's unsigned 32-bit generation exactly.
std::uint32_t syncGenerationFrom(const WbRef& object) {
  if (!object) {
    return 0;
  }
  const auto* number = dynamic_cast<const WbNumber*>(object.get());
  // A value of another type and a number out of range both end up empty here, and so share the
  // message below.
  const std::optional<std::uint32_t> generation =
      number != nullptr ? generationValue(*number) : std::nullopt;
  if (!generation) {
    WbException::raise(WbInvalidArchiveOperationException,
                       "%@ is %@, not an integer from 0 to 4294967295",
                       WbString(kSyncGenerationKey), describeValue(*object));
  }
  return *generation;
}

// Every value is checked before the first write, so that a bad archive
// leaves the admin database untouched.
std::vector<const KVRClient*> clientsFrom(const WbRef& object) {
  // The pointers are borrowed from the dictionary, so the caller must keep object alive while
  // using them. A missing key gives an empty list, which is a valid archive without clients.
  std::vector<const KVRClient*> clients;
  if (!object) {
    return clients;
  }
  const auto* dictionary = dynamic_cast<const WbDictionary*>(object.get());
  if (dictionary == nullptr) {
    // The dictionary is dereferenced right after this, so the raise must not return.
    WbException::raise(WbInvalidArchiveOperationException, "%@ is %@, not a dictionary",
                       WbString(kClientsKey), describeValue(*object));
  }
  clients.reserve(dictionary->count());
  for (const auto& [key, value] : dictionary->entries()) {
    const auto* client = dynamic_cast<const KVRClient*>(value.get());
    if (client == nullptr) {
      // The message names the entry's own path, so one bad client among many can be found.
      WbException::raise(WbInvalidArchiveOperationException, "%@ is %@, not a client",
                         WbKeyedUnarchiver::pathForKey(WbString(kClientsKey), key),
                         describeValue(*value));
    }
    clients.push_back(client);
  }
  return clients;
}

}  // namespace

void importOldAdminArchive(const Store& store, WbFileManager& fileManager, DryRunRecorder* dryRun) {
  // The admin database must hold all of the archive or none of it: on every
  // way out, the database's destructor closes it and so rolls back whatever
  // was not committed.
  // A dry run writes nothing, and opens nothing without a write.
  KVRAdminDatabase database(store.directory(), nullptr);
  const WbString archivePath = store.path(store_names::kOldAdminArchive);
  const WbString archiveName = storeEntry(store_names::kOldAdminArchive);
  if (!fileManager.fileExistsAt(store.directory(), archiveName)) {
    return;
  }

  KVRRegisterArchiveClasses();
  std::shared_ptr<WbData> data = WbData::initWithContentsOfFile(archivePath);
  std::unique_ptr<WbKeyedUnarchiver> reader =
      data ? WbKeyedUnarchiver::initForReadingWithData(*data) : nullptr;
  if (!reader) {
    KVRException::raise(WbInternalInconsistencyException,
                        "Quarnel OLD admin archive exists but cannot be read %@", archivePath);
  }

  const WbRef clientsObject = reader->decodeObjectForKey(WbString(kClientsKey));
  const WbRef generationObject = reader->decodeObjectForKey(WbString(kSyncGenerationKey));
  reader->finishDecoding();
  const std::vector<const KVRClient*> clients = clientsFrom(clientsObject);
  const std::uint32_t generation = syncGenerationFrom(generationObject);

  if (dryRun) {
    dryRun->planImport(archivePath, store.path(store_names::kAdminDatabase), clients.size());
  } else {
    database.beginTransaction();
    for (const KVRClient* client : clients) {
      database.addClient(*client);
    }
    database.setSyncGeneration(generation);
    database.commitTransaction();
  }

  fileManager.moveItemAt(store.directory(), archiveName, storeEntry(store_names::kSchemaArchive),
                         nullptr);
  reader.reset();
  data.reset();
  fileManager.removeItemAt(store.directory(), archiveName, nullptr);
}
