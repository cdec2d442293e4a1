#include "admin/PlainAdminArchive.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using Json = nlohmann::json;

// Where the reader stands in the plain shape; any event that does not fit
// it ends the read.
enum class Place {
  Start,    // before the top-level object
  Top,      // in the top-level object, between members
  Clients,  // in "clients", between clients
  Client,   // in a client, between members
  States,   // in a client's "syncStates", between states
  State,    // in a sync state, between members
  Done,     // after the top-level object
};

// Members of one object seen so far, so that a repeated one ends the read:
// the unarchiver's rule for them (first place, last value) is not this
// reader's to copy.
enum Member : unsigned {
  kClass = 1,
  kClientId = 2,
  kDisplayName = 4,
  kSyncStates = 8,
  kDataClass = 16,
  kSyncMode = 32,
  kClients = 64,
  kGeneration = 128,
};

class PlainReader final : public nlohmann::json_sax<Json> {
 public:
  explicit PlainReader(PlainAdminArchive& archive) : archive_(archive) {}

  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t value) override { return integer(value, value < 0); }
  bool number_unsigned(number_unsigned_t value) override {
    return value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
           integer(static_cast<std::int64_t>(value), false);
  }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  bool key(string_t& key) override {
    key_ = Key::Other;
    switch (place_) {
      case Place::Top:
        if (key == "clients") return take(kClients, Key::Clients);
        if (key == "syncgeneration") return take(kGeneration, Key::Generation);
        return false;
      case Place::Clients:
        return noteClientKey(key);
      case Place::Client:
        if (key == "$class") return take(kClass, Key::Class);
        if (key == "clientId") return take(kClientId, Key::ClientId);
        if (key == "displayName") return take(kDisplayName, Key::DisplayName);
        if (key == "syncStates") return take(kSyncStates, Key::SyncStates);
        return false;
      case Place::State:
        if (key == "$class") return take(kClass, Key::Class);
        if (key == "dataClass") return take(kDataClass, Key::DataClass);
        if (key == "syncMode") return take(kSyncMode, Key::SyncMode);
        return false;
      default:
        return false;
    }
  }

  bool string(string_t& value) override {
    // A NUL is text the unarchiver's strings treat apart; leave it to them.
    if (value.find('\0') != std::string::npos) return false;
    if (place_ == Place::Client) {
      PlainAdminArchive::Client& client = archive_.clients.back();
      if (key_ == Key::Class) return value == "KVRClient";
      if (key_ == Key::ClientId) return (client.clientId = archive_.text.keep(value), true);
      if (key_ == Key::DisplayName) return (client.displayName = archive_.text.keep(value), true);
      return false;
    }
    if (place_ == Place::State) {
      if (key_ == Key::Class) return value == "KVRSyncState";
      if (key_ == Key::DataClass) return (archive_.states.back().dataClass = keepName(value), true);
      return false;
    }
    return false;
  }

  bool start_object(std::size_t) override {
    switch (place_) {
      case Place::Start:
        return enter(Place::Top);
      case Place::Top:
        return key_ == Key::Clients && enter(Place::Clients);
      case Place::Clients:
        archive_.clients.push_back({});
        archive_.clients.back().firstState = archive_.states.size();
        return enter(Place::Client);
      case Place::States:
        archive_.states.push_back({});
        return enter(Place::State);
      default:
        return false;
    }
  }

  bool end_object() override {
    const unsigned seen = seen_;
    switch (place_) {
      case Place::Client:
        if ((seen & (kClass | kClientId)) != (kClass | kClientId)) return false;
        leave(Place::Clients);
        return true;
      case Place::State:
        if (seen != (kClass | kDataClass | kSyncMode)) return false;
        ++archive_.clients.back().stateCount;
        leave(Place::States);
        return true;
      case Place::Clients:
        leave(Place::Top);
        return true;
      case Place::Top:
        place_ = Place::Done;
        return true;
      default:
        return false;
    }
  }

  bool start_array(std::size_t) override {
    if (place_ != Place::Client || key_ != Key::SyncStates) return false;
    place_ = Place::States;
    return true;
  }

  bool end_array() override {
    if (place_ != Place::States) return false;
    place_ = Place::Client;
    return true;
  }

  bool finished() const { return place_ == Place::Done && uniqueClientKeys(); }

 private:
  enum class Key {
    Other,
    Clients,
    Generation,
    Class,
    ClientId,
    DisplayName,
    SyncStates,
    DataClass,
    SyncMode
  };

  bool take(Member member, Key key) {
    if ((seen_ & member) != 0) return false;
    seen_ |= member;
    key_ = key;
    return true;
  }

  // The members seen in the enclosing objects, restored on leaving one.
  bool enter(Place place) {
    outer_.push_back(seen_);
    seen_ = 0;
    place_ = place;
    return true;
  }
  void leave(Place place) {
    seen_ = outer_.back();
    outer_.pop_back();
    place_ = place;
  }

  bool integer(std::int64_t value, bool negative) {
    if (place_ == Place::Top && key_ == Key::Generation) {
      if (negative || value > std::numeric_limits<std::uint32_t>::max()) return false;
      archive_.syncGeneration = static_cast<std::uint32_t>(value);
      return true;
    }
    if (place_ == Place::State && key_ == Key::SyncMode) {
      if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return false;
      }
      archive_.states.back().syncMode = static_cast<int>(value);
      return true;
    }
    return false;
  }

  // The client keys' hashes, to find a repeated key without keeping every
  // key: two keys of one hash end the read, whether or not they are equal.
  bool noteClientKey(const std::string& key) {
    keyHashes_.push_back(std::hash<std::string>()(key));
    key_ = Key::Other;
    return true;
  }
  bool uniqueClientKeys() const {
    std::vector<std::size_t> hashes = keyHashes_;
    std::sort(hashes.begin(), hashes.end());
    return std::adjacent_find(hashes.begin(), hashes.end()) == hashes.end();
  }

  // A few data class names recur in every client: kept once.
  std::string_view keepName(const std::string& name) {
    for (const std::string_view known : names_) {
      if (known == name) return known;
    }
    const std::string_view kept = archive_.text.keep(name);
    constexpr std::size_t kNamesKept = 16;
    if (names_.size() < kNamesKept) names_.push_back(kept);
    return kept;
  }

  PlainAdminArchive& archive_;
  Place place_ = Place::Start;
  Key key_ = Key::Other;
  unsigned seen_ = 0;
  std::vector<unsigned> outer_;
  std::vector<std::size_t> keyHashes_;
  std::vector<std::string_view> names_;
};

}  // namespace

std::optional<PlainAdminArchive> PlainAdminArchive::read(std::string_view bytes) {
  // The parser takes a NUL byte for the end of its input.
  if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
  PlainAdminArchive archive;
  PlainReader reader(archive);
  if (!Json::sax_parse(bytes, &reader) || !reader.finished()) return std::nullopt;
  return archive;
}
