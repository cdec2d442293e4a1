#include "base/WbPreferences.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "base/WbProcessInfo.h"
#include "base/platform/WbPreferencesFile.h"

// A name no application has: a path component can hold no NUL.
constinit const WbString kKfPreferencesCurrentApplication{
    WbString::Literal{std::u16string_view(u"\0current application", 20)}};

namespace {

// The file passed over for its size, until someone is told of it; each
// process tells of it once.
struct OversizedFile {
  std::optional<WbString> pending;
  bool told = false;
};

OversizedFile& oversizedFile() {
  static OversizedFile file;
  return file;
}

void noteOversizedFile(const std::string& path) {
  OversizedFile& file = oversizedFile();
  if (!file.told && !file.pending) file.pending = WbString(std::string_view(path));
}

// The preferences document, or a non-object when it is missing, unreadable
// or malformed (every key then reads as absent).
nlohmann::json readDomain(const WbString& applicationID) {
  const WbString& application = applicationID == kKfPreferencesCurrentApplication
                                    ? WbProcessInfo::processInfo().processName()
                                    : applicationID;
  // The name is one directory below the configuration home, never a path.
  if (!application.isSinglePathComponent()) return nullptr;
  // Never more than the bound and one byte is read, however large the file:
  // a file past the bound is passed over whole, not cut to a prefix that
  // might parse as something else.
  std::string path;
  const std::optional<std::string> bytes =
      wb::readPreferencesFile(application, kKfPreferencesMaximumFileSize + 1, path);
  if (!bytes) return nullptr;
  if (bytes->size() > kKfPreferencesMaximumFileSize) {
    noteOversizedFile(path);
    return nullptr;
  }
  // Bounded depth: nlohmann copies and destroys deep values recursively.
  constexpr int kMaximumDepth = 64;
  bool tooDeep = false;
  nlohmann::json document = nlohmann::json::parse(
      *bytes,
      [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        if (event == nlohmann::json::parse_event_t::object_start ||
            event == nlohmann::json::parse_event_t::array_start) {
          if (depth + 1 > kMaximumDepth) tooDeep = true;
        }
        return !tooDeep;
      },
      false);
  if (tooDeep || document.is_discarded() || !document.is_object()) return nullptr;
  return document;
}

}  // namespace

bool KfPreferencesGetAppBooleanValue(const WbString& key, const WbString& applicationID,
                                     bool* keyExistsAndHasValidFormat) {
  // Cleared first, so each early return below reports the key as absent.
  if (keyExistsAndHasValidFormat) *keyExistsAndHasValidFormat = false;
  const nlohmann::json document = readDomain(applicationID);
  if (!document.is_object()) return false;
  const char* utf8Key = key.UTF8String();
  if (!utf8Key) return false;
  const auto it = document.find(utf8Key);
  // A JSON 1 or "true" does not count as a boolean.
  if (it == document.end() || !it->is_boolean()) return false;
  if (keyExistsAndHasValidFormat) *keyExistsAndHasValidFormat = true;
  return it->get<bool>();
}

std::optional<WbString> KfPreferencesTakeOversizedFile() {
  OversizedFile& file = oversizedFile();
  if (!file.pending) return std::nullopt;
  file.told = true;
  return std::exchange(file.pending, std::nullopt);
}

WbUserDefaults& WbUserDefaults::standardUserDefaults() {
  static WbUserDefaults defaults;
  return defaults;
}

WbUserDefaults::~WbUserDefaults() = default;

bool WbUserDefaults::boolForKey(const WbString& key) {
  return KfPreferencesGetAppBooleanValue(key, kKfPreferencesCurrentApplication, nullptr);
}

WbString WbUserDefaults::className() const { return WbString("WbUserDefaults"); }
