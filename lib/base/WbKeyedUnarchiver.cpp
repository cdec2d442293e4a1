/*
 * Turns archive bytes into platform objects in two stages. Parser events first build a Node tree,
 * which checks syntax, top-level shape and depth, and leaves each object with unique keys.
 * decodeObjectForKey then walks the subtree of one top-level key, innermost values first, handing
 * objects that carry a "$class" to the registered decoder. Damage found in the first stage gives a
 * null unarchiver, while wrong content found in the second raises with the path of the offending
 * value. The decoder registry is process-wide and guarded by a lock; the other state belongs to
 * one unarchiver or one decoding call.
 */
#include "base/WbKeyedUnarchiver.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/WbException.h"

namespace {

// The parsed archive in a shape of our own: nlohmann::json values are never
// built, because copying or printing a deep one recurses without bound.
struct Member;
// The monostate alternative stands for JSON null, so a default-built Node is a null.
struct Node {
  using Array = std::vector<Node>;
  using Object = std::vector<Member>;
  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array,
               Object>
      value;
};
struct Member {
  std::string key;
  Node node;
};

using Json = nlohmann::json;

// A repeated key keeps its first place and takes its last value, as
// WbDictionary::setObjectForKey would, but in linear time: the reader fills
// dictionaries without that search.
void mergeRepeatedKeys(Node::Object& object) {
  constexpr std::size_t kLinearSearchLimit = 16;
  std::vector<bool> repeated(object.size(), false);
  bool anyRepeated = false;
  // For {"a":1,"b":2,"a":3} this moves 3 into slot 0 and marks slot 2, so the object ends as a:3,
  // b:2.
  const auto merge = [&](std::size_t first, std::size_t later) {
    object[first].node = std::move(object[later].node);
    repeated[later] = true;
    anyRepeated = true;
  };
  if (object.size() <= kLinearSearchLimit) {
    for (std::size_t later = 1; later < object.size(); ++later) {
      for (std::size_t first = 0; first < later; ++first) {
        if (!repeated[first] && object[first].key == object[later].key) {
          merge(first, later);
          break;
        }
      }
    }
  } else {
    // The views point into the members' own keys. That holds because merging moves nodes only, and
    // keys start to move in the compaction below, after this map is gone.
    std::unordered_map<std::string_view, std::size_t> firstPlace;
    firstPlace.reserve(object.size());
    for (std::size_t later = 0; later < object.size(); ++later) {
      const auto [place, inserted] = firstPlace.try_emplace(object[later].key, later);
      if (!inserted) {
        merge(place->second, later);
      }
    }
  }
  if (!anyRepeated) {
    return;
  }
  // Closes the gaps in place and in order. The test for kept != index keeps a member from being
  // moved onto itself, which could empty it.
  std::size_t kept = 0;
  for (std::size_t index = 0; index < object.size(); ++index) {
    if (!repeated[index]) {
      if (kept != index) {
        object[kept] = std::move(object[index]);
      }
      ++kept;
    }
  }
  object.resize(kept);
}

// Builds the Node tree from parser events, refusing anything but an object at
// the top and any nesting beyond the limit, so the parse stops early on both.
class ArchiveBuilder final : public nlohmann::json_sax<Json> {
 public:
  // Returning false from an event makes the parser stop, which is how each refusal here ends the
  // parse.
  bool null() override { return add(Node{}); }
  bool boolean(bool value) override { return add(Node{value}); }
  bool number_integer(number_integer_t value) override {
    return add(Node{static_cast<std::int64_t>(value)});
  }
  bool number_unsigned(number_unsigned_t value) override {
    return add(Node{static_cast<std::uint64_t>(value)});
  }
  bool number_float(number_float_t value, const string_t&) override {
    return add(Node{static_cast<double>(value)});
  }
  bool string(string_t& value) override { return add(Node{std::move(value)}); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Node{Node::Object{}}); }
  bool key(string_t& key) override {
    // The key waits in its own object's frame until its value is complete, so keys of objects
    // nested in that value cannot overwrite it.
    frames_.back().pendingKey = std::move(key);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    if (frames_.empty()) {
      return false;
    }
    return open(Node{Node::Array{}});
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  bool finished() const { return done_; }
  // Call once, and only after finished() is true: before that root_ holds no object and std::get
  // throws; afterwards the members have been moved out.
  Node::Object takeTopLevel() { return std::move(std::get<Node::Object>(root_.value)); }

 private:
  struct Frame {
    Node node;
    std::string pendingKey;
  };

  // The top-level object counts as level one, so with a limit of 256 the container that would be
  // the 257th open one is refused.
  bool open(Node container) {
    if (done_ || frames_.size() >= static_cast<std::size_t>(WbKeyedUnarchiver::kMaximumDepth)) {
      return false;
    }
    frames_.push_back(Frame{std::move(container), {}});
    return true;
  }

  bool add(Node node) {
    if (frames_.empty()) {
      return false;
    }
    Frame& frame = frames_.back();
    if (auto* array = std::get_if<Node::Array>(&frame.node.value)) {
      array->push_back(std::move(node));
    } else {
      std::get<Node::Object>(frame.node.value)
          .push_back(Member{std::move(frame.pendingKey), std::move(node)});
    }
    return true;
  }

  // Repeats are merged only here, when the object has all its members. The finished container then
  // joins its parent under the key still pending there: in {"a":{"b":1}} the inner object lands
  // under a. Closing the outermost one sets root_ instead.
  bool close() {
    Node node = std::move(frames_.back().node);
    frames_.pop_back();
    if (auto* object = std::get_if<Node::Object>(&node.value)) {
      mergeRepeatedKeys(*object);
    }
    if (!frames_.empty()) {
      return add(std::move(node));
    }
    root_ = std::move(node);
    done_ = true;
    return true;
  }

  std::vector<Frame> frames_;
  Node root_;
  bool done_ = false;
};

std::mutex& decoderLock() {
  static std::mutex lock;
  return lock;
}

// Callers must hold decoderLock() for as long as they use the map or an iterator into it.
std::map<WbString, WbKeyedUnarchiver::ClassDecoder>& decoders() {
  static std::map<WbString, WbKeyedUnarchiver::ClassDecoder> registered;
  return registered;
}

// Returns a copy made under the lock, so the decoder later runs with the lock released and a
// replaced registration cannot pull it away. An unregistered class gives an empty function.
WbKeyedUnarchiver::ClassDecoder decoderForClass(const WbString& className) {
  const std::lock_guard guard(decoderLock());
  const auto found = decoders().find(className);
  return found == decoders().end() ? WbKeyedUnarchiver::ClassDecoder{} : found->second;
}

// Keys in reasons are cut short so that a hostile archive cannot make a
// reason (and the log line that carries it) as large as itself.
constexpr std::size_t kMaximumKeyBytesInReason = 80;

bool isIdentifier(std::string_view key) {
  if (key.empty() || (key.front() >= '0' && key.front() <= '9')) {
    return false;
  }
  for (const char c : key) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '_' && c != '$') {
      return false;
    }
  }
  return true;
}

void appendQuoted(std::string& out, std::string_view key) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::size_t end = wb::utf8CutAtOrBefore(key, kMaximumKeyBytesInReason);
  const bool cut = end < key.size();
  out += "[\"";
  for (const char c : key.substr(0, end)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  if (cut) {
    out += "\xE2\x80\xA6";  // U+2026, marks the cut
  }
  out += "\"]";
}

// At the top level an identifier stands bare, as in clients; below it, or for a key such as 2x,
// brackets are used: clients["abc"], ["2x"].
std::string memberPath(std::string_view where, std::string_view key) {
  std::string path(where);
  if (where.empty() && isIdentifier(key) && key.size() <= kMaximumKeyBytesInReason) {
    path += key;
  } else {
    appendQuoted(path, key);
  }
  return path;
}

// Members of a class object join with a dot, clients["abc"].name, which tells them from dictionary
// keys. Keys that are no identifier or are too long fall back to brackets.
std::string classMemberPath(std::string_view where, std::string_view key) {
  if (!isIdentifier(key) || key.size() > kMaximumKeyBytesInReason) {
    return memberPath(where, key);
  }
  std::string path(where);
  path += '.';
  path += key;
  return path;
}

// The format gets where as its single argument. Callers rely on this never returning:
// decodeClassObject dereferences className right after its null check.
[[noreturn]] void raiseShape(const char* format, const std::string& where) {
  WbException::raise(WbInvalidArchiveOperationException, format, WbString(where));
}

// Only a container can hold something of the wrong shape, so only a
// container's place is spelled out for the reasons: an archive of a hundred
// thousand clients has a million members, nearly all plain values.
bool isContainer(const Node& node) {
  return std::holds_alternative<Node::Array>(node.value) ||
         std::holds_alternative<Node::Object>(node.value);
}

// One decoding of a node tree. Member names of archived classes recur in
// every object and are made into strings once; each class's decoder is
// looked up once. Decoded values are immutable, so a short text or small
// integer that recurs (a data class name, a sync mode) is one shared object.
class Decoding {
 public:
  WbRef decodeNode(const Node& node, const std::string& where);
  WbRef text(const std::string& value);
  WbRef integer(std::int64_t value);

 private:
  static constexpr std::size_t kSharedTextLength = 24;
  static constexpr std::size_t kSharedTexts = 4096;
  static constexpr std::int64_t kSharedIntegers = 256;

  WbRef decodeObject(const Node::Object& object, const std::string& where);
  WbRef decodeClassObject(const Node::Object& object, const Member& classMember,
                          const std::string& where);
  const WbString& memberKey(const std::string& key);
  const WbKeyedUnarchiver::ClassDecoder& decoderFor(const std::string& className);

  std::unordered_map<std::string, WbString> memberKeys_;
  std::unordered_map<std::string, WbKeyedUnarchiver::ClassDecoder> decoders_;
  std::unordered_map<std::string, WbRef> texts_;
  std::vector<WbRef> integers_;
};

WbRef Decoding::text(const std::string& value) {
  if (value.size() > kSharedTextLength) return std::make_shared<WbString>(value);
  if (const auto found = texts_.find(value); found != texts_.end()) return found->second;
  WbRef decoded = std::make_shared<WbString>(value);
  // Past the limit, texts that never recur (identifiers) would only fill it.
  if (texts_.size() < kSharedTexts) texts_.emplace(value, decoded);
  return decoded;
}

WbRef Decoding::integer(std::int64_t value) {
  const auto make = [](std::int64_t number) {
    return std::make_shared<WbNumber>(WbNumber::Value(std::in_place_type<std::int64_t>, number));
  };
  if (value < 0 || value >= kSharedIntegers) return make(value);
  if (integers_.empty()) integers_.resize(kSharedIntegers);
  WbRef& shared = integers_[static_cast<std::size_t>(value)];
  if (!shared) shared = make(value);
  return shared;
}

// The returned reference stays good while nested objects add more keys, because an unordered_map
// never moves its elements on rehash.
const WbString& Decoding::memberKey(const std::string& key) {
  auto found = memberKeys_.find(key);
  if (found == memberKeys_.end()) found = memberKeys_.emplace(key, WbString(key)).first;
  return found->second;
}

// An empty decoder is cached too. A class name keeps the decoder found first for the rest of this
// decoding, even if setClassDecoder changes the registration meanwhile.
const WbKeyedUnarchiver::ClassDecoder& Decoding::decoderFor(const std::string& className) {
  auto found = decoders_.find(className);
  if (found == decoders_.end()) {
    found = decoders_.emplace(className, decoderForClass(WbString(className))).first;
  }
  return found->second;
}

// The class name and its decoder are checked before any member is decoded, so an unknown class
// raises at once. Members then decode depth first, and a nested class object has been through its
// own decoder by the time this one sees it.
WbRef Decoding::decodeClassObject(const Node::Object& object, const Member& classMember,
                                  const std::string& where) {
  const auto* className = std::get_if<std::string>(&classMember.node.value);
  if (className == nullptr) {
    raiseShape("the \"$class\" of %@ is not a string", where);
  }
  const WbKeyedUnarchiver::ClassDecoder& decoder = decoderFor(*className);
  if (!decoder) {
    WbException::raise(WbInvalidArchiveOperationException, "%@ has the unknown class \"%@\"",
                       WbString(where), WbString(*className));
  }
  WbDictionary members;
  // Plain values get this empty path, since their decoding never reads it.
  const std::string none;
  for (const Member& member : object) {
    if (&member != &classMember) {
      // Adding without a search for an existing key relies on mergeRepeatedKeys having left each
      // key once.
      members.addObjectForNewKey(
          decodeNode(member.node,
                     isContainer(member.node) ? classMemberPath(where, member.key) : none),
          memberKey(member.key));
    }
  }
  WbRef decoded = decoder(members, WbString(where));
  if (!decoded) {
    WbException::raise(WbInvalidArchiveOperationException, "%@ could not be decoded as %@",
                       WbString(where), WbString(*className));
  }
  return decoded;
}

// "$class" may stand at any place among the members, so all are searched before the object is
// taken for a plain dictionary.
WbRef Decoding::decodeObject(const Node::Object& object, const std::string& where) {
  for (const Member& member : object) {
    if (member.key == "$class") {
      return decodeClassObject(object, member, where);
    }
  }
  auto dictionary = std::make_shared<WbDictionary>();
  const std::string none;
  for (const Member& member : object) {
    dictionary->addObjectForNewKey(
        decodeNode(member.node, isContainer(member.node) ? memberPath(where, member.key) : none),
        WbString(member.key));
  }
  return dictionary;
}

// Recursion runs through decodeObject and back, and stays bounded because ArchiveBuilder refused
// anything nested deeper than kMaximumDepth. Array elements extend the path with a zero-based
// index, so the second element of clients is clients[1].
WbRef Decoding::decodeNode(const Node& node, const std::string& where) {
  struct Visitor {
    Decoding& decoding;
    const std::string& where;
    WbRef operator()(std::monostate) const { return std::make_shared<WbNull>(); }
    WbRef operator()(bool value) const {
      return std::make_shared<WbNumber>(WbNumber::Value(std::in_place_type<bool>, value));
    }
    WbRef operator()(std::int64_t value) const { return decoding.integer(value); }
    WbRef operator()(std::uint64_t value) const {
      return std::make_shared<WbNumber>(WbNumber::Value(std::in_place_type<std::uint64_t>, value));
    }
    WbRef operator()(double value) const {
      return std::make_shared<WbNumber>(WbNumber::Value(std::in_place_type<double>, value));
    }
    WbRef operator()(const std::string& value) const { return decoding.text(value); }
    WbRef operator()(const Node::Array& array) const {
      std::vector<WbRef> objects;
      objects.reserve(array.size());
      const std::string none;
      for (std::size_t index = 0; index < array.size(); ++index) {
        objects.push_back(decoding.decodeNode(
            array[index],
            isContainer(array[index]) ? where + '[' + std::to_string(index) + ']' : none));
      }
      return std::make_shared<WbArray>(std::move(objects));
    }
    WbRef operator()(const Node::Object& object) const {
      return decoding.decodeObject(object, where);
    }
  };
  return std::visit(Visitor{*this, where}, node.value);
}

}  // namespace

struct WbKeyedUnarchiver::Document {
  // Top-level members in file order, each key once.
  std::vector<Member> members;
  std::unordered_map<std::string, std::size_t> index;
};

// A later registration replaces an earlier one, and an empty function removes it. Removing an
// unknown name does nothing.
void WbKeyedUnarchiver::setClassDecoder(const WbString& className, ClassDecoder decoder) {
  const std::lock_guard guard(decoderLock());
  if (decoder) {
    decoders()[className] = std::move(decoder);
  } else {
    decoders().erase(className);
  }
}

std::unique_ptr<WbKeyedUnarchiver> WbKeyedUnarchiver::initForReadingWithData(const WbData& data) {
  // The parser takes a NUL byte for the end of its input, but JSON text
  // never holds one, so whatever follows it would go unchecked.
  if (data.bytes().find('\0') != std::string::npos) {
    return nullptr;
  }
  ArchiveBuilder builder;
  if (!Json::sax_parse(data.bytes(), &builder) || !builder.finished()) {
    return nullptr;
  }
  auto document = std::make_unique<Document>();
  document->members = builder.takeTopLevel();
  document->index.reserve(document->members.size());
  for (std::size_t place = 0; place < document->members.size(); ++place) {
    document->index.emplace(document->members[place].key, place);
  }
  // The constructor is private; make_unique cannot reach it.
  return std::unique_ptr<WbKeyedUnarchiver>(new WbKeyedUnarchiver(std::move(document)));
}

WbKeyedUnarchiver::WbKeyedUnarchiver(std::unique_ptr<Document> document)
    : document_(std::move(document)) {}

WbKeyedUnarchiver::~WbKeyedUnarchiver() = default;

// A finished unarchiver raises even for a missing key, because that check comes first. Null means
// the key is absent, while a JSON null comes back as a WbNull.
WbRef WbKeyedUnarchiver::decodeObjectForKey(const WbString& key) {
  if (finished_) {
    raiseShape("decoding %@ after finishDecoding", memberPath({}, key.utf8Lossy()));
  }
  // A key that has no UTF-8 form cannot name a member of a JSON document.
  if (key.UTF8String() == nullptr) {
    return nullptr;
  }
  const std::string name = key.fileSystemRepresentation();
  const auto found = document_->index.find(name);
  if (found == document_->index.end()) {
    return nullptr;
  }
  // Each call starts with empty caches, so class decoders changed between two calls take effect in
  // the second.
  return Decoding().decodeNode(document_->members[found->second].node, memberPath({}, name));
}

// Only decodeObjectForKey is closed by this; allKeys still answers. There is no way back.
void WbKeyedUnarchiver::finishDecoding() { finished_ = true; }

std::vector<WbString> WbKeyedUnarchiver::allKeys() const {
  std::vector<WbString> keys;
  keys.reserve(document_->members.size());
  for (const Member& member : document_->members) {
    keys.emplace_back(member.key);
  }
  return keys;
}

WbString WbKeyedUnarchiver::pathForKey(const WbString& where, const WbString& key) {
  return WbString(memberPath(where.utf8Lossy(), key.utf8Lossy()));
}

WbString WbKeyedUnarchiver::className() const { return WbString("WbKeyedUnarchiver"); }
