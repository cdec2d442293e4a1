/*
 * Decodes clients from small JSON archives and checks both the objects that come out and the
 * errors for wrong input. Every test goes through decodeClient, which wraps the given JSON under
 * the key "client" and decodes that key. Well-formed clients are cast back to their class and read
 * field by field; the wrong shapes run as one parameterized test that looks at the name and text
 * of the exception.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "base/WbException.h"
#include "base/WbKeyedUnarchiver.h"
#include "corvane/KVRClient.h"

namespace corvane_test {
namespace {

WbRef decodeClient(const std::string& json) {
  // The decoder finds a class by its "$class" name, so registration comes before reading. It runs
  // on each call and therefore has to tolerate repetition.
  KVRRegisterArchiveClasses();
  auto reader = WbKeyedUnarchiver::initForReadingWithData(WbData("{\"client\": " + json + "}"));
  // JSON that cannot be read at all throws another type than WbException, so a typing mistake in a
  // test case cannot pass for the expected error.
  if (!reader) throw std::runtime_error("not an archive: " + json);
  return reader->decodeObjectForKey("client");
}

TEST(ArchiveDecodersTest, ClientWithItsSyncStates) {
  const auto decoded = std::dynamic_pointer_cast<const KVRClient>(decodeClient(
      R"({"$class": "KVRClient", "clientId": "com.example.a", "displayName": "Phone",
          "syncStates": [{"$class": "KVRSyncState", "dataClass": "Contacts", "syncMode": 1},
                         {"$class": "KVRSyncState", "dataClass": "Notes", "syncMode": -2}]})"));
  // The cast gives null for an object of another class, so the test must stop here before using
  // it.
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->clientId(), WbString("com.example.a"));
  EXPECT_EQ(decoded->displayName(), WbString("Phone"));
  ASSERT_EQ(decoded->syncStates().size(), 2u);
  EXPECT_EQ(decoded->syncStates()[0]->dataClass(), WbString("Contacts"));
  EXPECT_EQ(decoded->syncStates()[0]->syncMode(), 1);
  EXPECT_EQ(decoded->syncStates()[1]->dataClass(), WbString("Notes"));
  // Negative modes are kept; the decoder checks the type and range of int, not a set of known
  // modes.
  EXPECT_EQ(decoded->syncStates()[1]->syncMode(), -2);
}

TEST(ArchiveDecodersTest, DisplayNameAndSyncStatesAreOptional) {
  const auto decoded = std::dynamic_pointer_cast<const KVRClient>(
      decodeClient(R"({"$class": "KVRClient", "clientId": "com.example.a"})"));
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(decoded->displayName().empty());
  EXPECT_TRUE(decoded->syncStates().empty());
}

struct ShapeCase {
  const char* name;
  const char* json;
  // Text that the reason must contain, usually the key at fault.
  const char* reasonPart;
};

// GoogleTest finds this by argument-dependent lookup; without it, a failing case would be printed
// as raw bytes.
void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.name; }

class WrongShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(WrongShape, RaisesSayingWhatAndWhere) {
  try {
    decodeClient(GetParam().json);
    FAIL() << "accepted " << GetParam().json;
  } catch (const WbException& e) {
    EXPECT_EQ(e.name(), WbInvalidArchiveOperationException);
    const std::string reason = e.reason().utf8Lossy();
    EXPECT_NE(reason.find(GetParam().reasonPart), std::string::npos) << reason;
    // The key the object was stored under must appear too, so that the message tells where in the
    // archive the fault lies.
    EXPECT_NE(reason.find("client"), std::string::npos) << reason;
  }
}

// The mode cases are values a lenient reader would accept: "1" and true could pass as 1, 1.5 could
// be cut to 1, and 4294967296 is 2 to the power 32, which becomes 0 when cut to 32 bits. The names
// become parts of test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Archives, WrongShape,
    ::testing::Values(
        ShapeCase{"NoClientId", R"({"$class": "KVRClient"})", "clientId"},
        ShapeCase{"NumericClientId", R"({"$class": "KVRClient", "clientId": 5})", "clientId"},
        ShapeCase{"NumericDisplayName",
                  R"({"$class": "KVRClient", "clientId": "a", "displayName": 1})", "displayName"},
        ShapeCase{"SyncStatesNotAnArray",
                  R"({"$class": "KVRClient", "clientId": "a", "syncStates": {}})", "syncStates"},
        ShapeCase{"SyncStateThatIsADictionary",
                  R"({"$class": "KVRClient", "clientId": "a", "syncStates": [{"x": 1}]})",
                  "KVRSyncState"},
        ShapeCase{"SyncStateWithoutDataClass",
                  R"({"$class": "KVRClient", "clientId": "a",
                      "syncStates": [{"$class": "KVRSyncState", "syncMode": 1}]})",
                  "dataClass"},
        ShapeCase{"TextSyncMode",
                  R"({"$class": "KVRClient", "clientId": "a", "syncStates":
                      [{"$class": "KVRSyncState", "dataClass": "N", "syncMode": "1"}]})",
                  "syncMode"},
        ShapeCase{"BooleanSyncMode",
                  R"({"$class": "KVRClient", "clientId": "a", "syncStates":
                      [{"$class": "KVRSyncState", "dataClass": "N", "syncMode": true}]})",
                  "syncMode"},
        ShapeCase{"FractionalSyncMode",
                  R"({"$class": "KVRClient", "clientId": "a", "syncStates":
                      [{"$class": "KVRSyncState", "dataClass": "N", "syncMode": 1.5}]})",
                  "syncMode"},
        ShapeCase{"SyncModeBeyondInt",
                  R"({"$class": "KVRClient", "clientId": "a", "syncStates":
                      [{"$class": "KVRSyncState", "dataClass": "N", "syncMode": 4294967296}]})",
                  "syncMode"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane_test
