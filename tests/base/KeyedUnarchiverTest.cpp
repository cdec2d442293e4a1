/*
 * Feeds JSON text to the keyed unarchiver and checks the objects, key order and failure reasons
 * that come back. Text that is not one well-formed object within the depth limit gives a null
 * reader at once, while wrong content under a key raises only when that key is decoded. Objects
 * with a "$class" member go to a decoder registered under that class name, which gets the
 * remaining members and a text path for their place. The fixture registers its two decoders before
 * each test and clears them afterwards.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/WbCollections.h"
#include "base/WbException.h"
#include "base/WbKeyedUnarchiver.h"
#include "base/WbString.h"

namespace base_test {
namespace {

std::unique_ptr<WbKeyedUnarchiver> readerFor(const std::string& json) {
  return WbKeyedUnarchiver::initForReadingWithData(WbData(json));
}

std::string utf8(const WbString& text) { return text.utf8Lossy(); }

// Throws instead of recording a failure, so a wrong or null object ends the test before the result
// is dereferenced.
template <typename T>
std::shared_ptr<const T> as(const WbRef& object) {
  auto typed = std::dynamic_pointer_cast<const T>(object);
  if (!typed) {
    throw std::runtime_error("unexpected class " + (object ? utf8(object->className()) : "null"));
  }
  return typed;
}

std::vector<std::string> keysOf(const WbDictionary& dictionary) {
  std::vector<std::string> keys;
  for (const auto& entry : dictionary.entries()) {
    keys.push_back(utf8(entry.first));
  }
  return keys;
}

// The reason of the WbInvalidArchiveOperationException that decoding key
// raises; fails the test when it raises nothing or something else.
std::string shapeFailure(WbKeyedUnarchiver& reader, const char* key) {
  try {
    reader.decodeObjectForKey(WbString(key));
  } catch (const WbException& exception) {
    EXPECT_EQ(utf8(exception.name()), utf8(WbInvalidArchiveOperationException));
    return utf8(exception.reason());
  }
  // Reached only when no WbException came; the empty result then fails the caller's comparison as
  // well.
  ADD_FAILURE() << "decoding " << key << " raised nothing";
  return {};
}

// A test class: a point archived as {"$class": "ArcTestPoint", "x": 1, "y": 2}.
class ArcTestPoint : public WbObject {
 public:
  ArcTestPoint(std::int64_t x, std::int64_t y, std::string where)
      : x(x), y(y), where(std::move(where)) {}
  std::int64_t x;
  std::int64_t y;
  std::string where;
};

class KeyedUnarchiverClasses : public ::testing::Test {
 protected:
  void SetUp() override {
    WbKeyedUnarchiver::setClassDecoder(
        WbString("ArcTestPoint"), [this](const WbDictionary& members, const WbString& where) {
          // Records the call itself: the number of entries tells how often the decoder ran, and
          // each entry which members it was given, in order.
          seenMembers.push_back(keysOf(members));
          const auto coordinate = [&](const char* name) {
            const WbRef value = members.objectForKey(WbString(name));
            const auto* number = dynamic_cast<const WbNumber*>(value.get());
            // A missing member and one of another class end here alike, since dynamic_cast gives
            // null for both. The raise throws, so the value below is read only when it is present.
            if (number == nullptr || !number->exactSignedValue()) {
              WbException::raise(WbInvalidArchiveOperationException, "%@.%s is not an integer",
                                 where, name);
            }
            return *number->exactSignedValue();
          };
          return std::make_shared<ArcTestPoint>(coordinate("x"), coordinate("y"), utf8(where));
        });
    WbKeyedUnarchiver::setClassDecoder(WbString("ArcTestBox"),
                                       [](const WbDictionary& members, const WbString&) -> WbRef {
                                         return members.objectForKey(WbString("corner"));
                                       });
  }
  // setClassDecoder is static and the point decoder captures this, so without the reset a later
  // test could call a lambda whose fixture is gone.
  void TearDown() override {
    WbKeyedUnarchiver::setClassDecoder(WbString("ArcTestPoint"), {});
    WbKeyedUnarchiver::setClassDecoder(WbString("ArcTestBox"), {});
  }
  std::vector<std::vector<std::string>> seenMembers;
};

TEST(KeyedUnarchiver, DecodesEveryJsonValueToItsPlatformObject) {
  const auto reader = readerFor(R"({
    "nothing": null, "yes": true, "no": false,
    "negative": -9223372036854775808, "huge": 18446744073709551615, "half": 1.5,
    "text": "gr\u00fc\u00dfe \ud83d\ude00", "list": [1, "two", [], {}],
    "dict": {"zeta": 1, "alpha": 2, "mid": 3}
  })");
  ASSERT_TRUE(reader);

  // JSON null becomes a WbNull object. A null pointer, the answer for an absent key, would make
  // the cast helper throw.
  EXPECT_NO_THROW(as<WbNull>(reader->decodeObjectForKey(WbString("nothing"))));
  EXPECT_TRUE(as<WbNumber>(reader->decodeObjectForKey(WbString("yes")))->isBoolean());
  EXPECT_TRUE(as<WbNumber>(reader->decodeObjectForKey(WbString("yes")))->boolValue());
  EXPECT_FALSE(as<WbNumber>(reader->decodeObjectForKey(WbString("no")))->boolValue());
  // This integer and the next are the ends of the range, -2^63 and 2^64 - 1; held as a double, the
  // second would round to 2^64.
  EXPECT_EQ(as<WbNumber>(reader->decodeObjectForKey(WbString("negative")))->value(),
            WbNumber::Value(std::numeric_limits<std::int64_t>::min()));
  EXPECT_EQ(as<WbNumber>(reader->decodeObjectForKey(WbString("huge")))->value(),
            WbNumber::Value(std::numeric_limits<std::uint64_t>::max()));
  EXPECT_EQ(as<WbNumber>(reader->decodeObjectForKey(WbString("half")))->value(),
            WbNumber::Value(1.5));
  EXPECT_EQ(as<WbString>(reader->decodeObjectForKey(WbString("text")))->characters(),
            u"gr\u00fc\u00dfe \U0001F600");

  const auto list = as<WbArray>(reader->decodeObjectForKey(WbString("list")));
  ASSERT_EQ(list->count(), 4u);
  EXPECT_EQ(as<WbNumber>(list->objects().at(0))->value(), WbNumber::Value(std::uint64_t{1}));
  EXPECT_EQ(utf8(*as<WbString>(list->objects().at(1))), "two");
  EXPECT_EQ(as<WbArray>(list->objects().at(2))->count(), 0u);
  EXPECT_EQ(as<WbDictionary>(list->objects().at(3))->count(), 0u);

  const auto dict = as<WbDictionary>(reader->decodeObjectForKey(WbString("dict")));
  // The keys are not in sorted order, so this fails if the dictionary sorts them instead of
  // keeping the document's order.
  EXPECT_EQ(keysOf(*dict), (std::vector<std::string>{"zeta", "alpha", "mid"}));
  EXPECT_EQ(as<WbNumber>(dict->objectForKey(WbString("alpha")))->value(),
            WbNumber::Value(std::uint64_t{2}));

  EXPECT_EQ(reader->decodeObjectForKey(WbString("absent")), nullptr);
  std::vector<std::string> keys;
  for (const WbString& key : reader->allKeys()) {
    keys.push_back(utf8(key));
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"nothing", "yes", "no", "negative", "huge", "half",
                                            "text", "list", "dict"}));
}

TEST(KeyedUnarchiver, RepeatedKeyKeepsItsFirstPlaceAndLastValue) {
  std::string many = R"({"top": 1, "big": {)";
  // Writes k0 to k39, each with a comma after it, so the two repeated keys can follow directly: 42
  // members in the text, 40 distinct keys.
  for (int i = 0; i < 40; ++i) {
    many += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
  }
  many += R"("k3": "again", "k0": "last"}, "small": {"a": 1, "b": 2, "a": 3}, "top": 2})";
  const auto reader = readerFor(many);
  ASSERT_TRUE(reader);

  EXPECT_EQ(reader->allKeys().size(), 3u);
  EXPECT_EQ(as<WbNumber>(reader->decodeObjectForKey(WbString("top")))->value(),
            WbNumber::Value(std::uint64_t{2}));
  const auto small = as<WbDictionary>(reader->decodeObjectForKey(WbString("small")));
  // The second "a" replaces the value 1 with 3 but does not move behind "b".
  EXPECT_EQ(keysOf(*small), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(as<WbNumber>(small->objectForKey(WbString("a")))->value(),
            WbNumber::Value(std::uint64_t{3}));
  const auto big = as<WbDictionary>(reader->decodeObjectForKey(WbString("big")));
  ASSERT_EQ(big->count(), 40u);
  // k0 stays at index 0 with its last value and k39 is still at index 39, so neither repeat was
  // appended.
  EXPECT_EQ(utf8(big->entries()[0].first), "k0");
  EXPECT_EQ(utf8(*as<WbString>(big->entries()[0].second)), "last");
  EXPECT_EQ(utf8(*as<WbString>(big->objectForKey(WbString("k3")))), "again");
  EXPECT_EQ(utf8(big->entries()[39].first), "k39");
}

TEST(KeyedUnarchiver, DataThatIsNotAnArchiveGivesNoReader) {
  // The cases cover other top-level values, broken or cut-off syntax, text after the object, lone
  // surrogates, invalid UTF-8 and numbers JSON does not allow. The two with a zero byte pass their
  // lengths, 9 and 10, because the constructor would otherwise stop at the zero and leave a valid
  // archive.
  const std::vector<std::string> cases = {
      "",
      "   ",
      "not json",
      "[1, 2]",
      "17",
      "\"text\"",
      "null",
      "{",
      R"({"a": 1)",
      R"({"a": 1,})",
      R"({"a": 1} {"b": 2})",
      R"({"a": 1} x)",
      R"({a: 1})",
      R"(/* note */ {"a": 1})",
      R"({"a": "\ud800"})",
      R"({"a": "\udc00x"})",
      std::string("{\"a\": \"\xC3\x28\"}"),
      std::string("{\"a\": \"\xED\xA0\x80\"}"),
      std::string("{\"a\": 1}\0", 9),
      std::string("{\"a\": 1}\0{", 10),
      R"({"a": 01})",
      R"({"a": NaN})",
  };
  for (const std::string& data : cases) {
    EXPECT_EQ(readerFor(data), nullptr) << data;
  }
}

TEST(KeyedUnarchiver, NestingIsBoundedAtTheMaximumDepth) {
  // depth counts the top-level object as 1.
  const auto nested = [](int depth, const std::string& open, char close) {
    std::string json = "{\"k\": ";
    // Runs depth - 1 times, as the object already in json is level 1: depth 3 with "[" gives {"k":
    // [[0]]}.
    for (int level = 1; level < depth; ++level) {
      json += open;
    }
    json += "0";
    json.append(static_cast<std::size_t>(depth - 1), close);
    return json + "}";
  };
  constexpr int kLimit = WbKeyedUnarchiver::kMaximumDepth;
  const auto deepest = readerFor(nested(kLimit, "[", ']'));
  ASSERT_TRUE(deepest);
  WbRef value = deepest->decodeObjectForKey(WbString("k"));
  int arrays = 0;
  // Walks inward one array at a time; the cast gives null at the number 0 and ends the loop.
  while (const auto* array = dynamic_cast<const WbArray*>(value.get())) {
    ++arrays;
    ASSERT_EQ(array->count(), 1u);
    value = array->objects().at(0);
  }
  // The top-level object takes one of the kLimit levels, so one array fewer remains.
  EXPECT_EQ(arrays, kLimit - 1);

  EXPECT_TRUE(readerFor(nested(kLimit, "{\"k\": ", '}')));
  EXPECT_EQ(readerFor(nested(kLimit + 1, "[", ']')), nullptr);
  EXPECT_EQ(readerFor(nested(kLimit + 1, "{\"k\": ", '}')), nullptr);
  // Depth far past the limit must give the same null reader, not use up the stack.
  EXPECT_EQ(readerFor(nested(100'000, "[", ']')), nullptr);
  EXPECT_EQ(readerFor(nested(100'000, "{\"k\": ", '}')), nullptr);
  // Unclosed: the parse must stop at the limit, not at the end of the data.
  EXPECT_EQ(readerFor("{\"k\": " + std::string(1'000'000, '[')), nullptr);
}

TEST_F(KeyedUnarchiverClasses, ClassObjectsDecodeThroughTheirDecoderWithTheirPlace) {
  const auto reader = readerFor(R"({
    "origin": {"x": 0, "$class": "ArcTestPoint", "y": -4},
    "shapes": [{"name": "a", "at": {"$class": "ArcTestPoint", "x": 1, "y": 2}}],
    "box": {"$class": "ArcTestBox", "corner": {"$class": "ArcTestPoint", "x": 5, "y": 6}}
  })");
  ASSERT_TRUE(reader);

  const auto origin = as<ArcTestPoint>(reader->decodeObjectForKey(WbString("origin")));
  EXPECT_EQ(origin->x, 0);
  EXPECT_EQ(origin->y, -4);
  EXPECT_EQ(origin->where, "origin");
  // The text holds three points but only one decoder call has happened: objects are decoded per
  // key, when asked for.
  ASSERT_EQ(seenMembers.size(), 1u);
  // "$class" stood between x and y and has been taken out; the others keep their order.
  EXPECT_EQ(seenMembers[0], (std::vector<std::string>{"x", "y"}));

  const auto shapes = as<WbArray>(reader->decodeObjectForKey(WbString("shapes")));
  const auto shape = as<WbDictionary>(shapes->objects().at(0));
  const auto at = as<ArcTestPoint>(shape->objectForKey(WbString("at")));
  EXPECT_EQ(at->x, 1);
  // Steps through arrays and plain dictionaries are written in brackets, a member of a class
  // object after a dot, as in "box.corner" below.
  EXPECT_EQ(at->where, "shapes[0][\"at\"]");

  const auto corner = as<ArcTestPoint>(reader->decodeObjectForKey(WbString("box")));
  EXPECT_EQ(corner->x, 5);
  EXPECT_EQ(corner->where, "box.corner");
}

TEST_F(KeyedUnarchiverClasses, WrongShapesRaiseWithWhatAndWhere) {
  const auto reader = readerFor(R"({
    "unknown": {"list": [{"deep": {"$class": "NoSuchClass"}}]},
    "numericClass": {"$class": 7},
    "badMember": {"$class": "ArcTestBox", "corner": {"$class": "ArcTestPoint", "x": "1", "y": 2}},
    "unknown class first": {"$class": "NoSuchClass", "x": {"$class": "AlsoMissing"}},
    "quote\"and\nnewline": {"$class": "NoSuchClass"},
    "good": 1
  })");
  ASSERT_TRUE(reader);

  EXPECT_EQ(shapeFailure(*reader, "unknown"),
            "unknown[\"list\"][0][\"deep\"] has the unknown class \"NoSuchClass\"");
  EXPECT_EQ(shapeFailure(*reader, "numericClass"),
            "the \"$class\" of numericClass is not a string");
  // The point decoder is given the place "badMember.corner" and adds ".x" itself; the member is
  // the string "1", not a number.
  EXPECT_EQ(shapeFailure(*reader, "badMember"), "badMember.corner.x is not an integer");
  // The outer class is reported, not AlsoMissing inside it, so the class is looked up before the
  // members are decoded. A key with spaces is shown quoted in brackets even at the top level.
  EXPECT_EQ(shapeFailure(*reader, "unknown class first"),
            "[\"unknown class first\"] has the unknown class \"NoSuchClass\"");
  EXPECT_EQ(shapeFailure(*reader, "quote\"and\nnewline"),
            "[\"quote\\\"and\\u000anewline\"] has the unknown class \"NoSuchClass\"");

  // A failed key spoils nothing else; decoding ends with finishDecoding.
  EXPECT_TRUE(reader->decodeObjectForKey(WbString("good")));
  reader->finishDecoding();
  // The same key decoded just before; after finishDecoding it raises under the same exception name
  // as a wrong shape.
  EXPECT_EQ(shapeFailure(*reader, "good"), "decoding good after finishDecoding");
}

TEST(KeyedUnarchiver, ReasonsCutLongKeysWithoutSplittingCharacters) {
  std::string key = "a";
  for (int i = 0; i < 100; ++i) {
    key += "\xC3\xBC";  // u-umlaut, two bytes each
  }
  const auto reader = readerFor("{\"" + key + "\": {\"$class\": \"NoSuchClass\"}}");
  ASSERT_TRUE(reader);
  const std::string reason = shapeFailure(*reader, key.c_str());
  // "a" plus 39 whole two-byte characters fit in 80 bytes, then the mark.
  std::string shown = "a";
  // The key has 1 + 200 bytes. 1 + 39 * 2 is 79, and a 40th character would end at byte 81, past
  // the limit of 80.
  for (int i = 0; i < 39; ++i) {
    shown += "\xC3\xBC";
  }
  EXPECT_EQ(reason, "[\"" + shown + "\xE2\x80\xA6\"] has the unknown class \"NoSuchClass\"");
  // Quotes inside the key are escaped, so the end of the key within the path stays clear.
  EXPECT_EQ(utf8(WbKeyedUnarchiver::pathForKey(WbString("clients"), WbString("id \"7\""))),
            "clients[\"id \\\"7\\\"\"]");
}

}  // namespace
}  // namespace base_test
