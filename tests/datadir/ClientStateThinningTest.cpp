/*
 * Checks which entries below clientdata survive thinning. SetUp fills two client directories and
 * clientdata itself with files, directories and links whose names lie on either side of the rules.
 * The tests then run the keeping wipe, or thinClientStates directly with their own list of names
 * to keep, and compare the names that are left. A directory outside the store, reached by several
 * of the links, shows whether a link was ever entered.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "DataDirTestSupport.h"
#include "datadir/WhackDataDirectory.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace datadir_test {
namespace {

using Names = std::set<std::string>;

std::string repeated(const std::string& unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

const std::string k40 = "0123456789abcdef0123456789abcdef01234567";
const std::string k40b = repeated("f", 40);
// One unit short of the kept length. Adding "9" makes 40 again, in a name that differs from k40,
// which ends in 7.
const std::string k39 = k40.substr(0, 39);
// 20 characters outside the BMP: 40 UTF-16 units in 80 bytes.
const std::string kFaces40Units = repeated("\xF0\x9F\x98\x80", 20);
// 20 two-byte characters: 40 bytes but only 20 units.
const std::string kAccents20Units = repeated("\xC3\xA9", 20);

class ClientStateThinningTest : public DataDirectoryTest {
 protected:
  fs::path clientData() const { return dataDirectory() / "clientdata"; }
  fs::path outside() const { return root() / "outside"; }

  void SetUp() override {
    DataDirectoryTest::SetUp();
    // An entry ending in a slash is a directory, "->" separates a link from its target, and other
    // entries are files.
    createEntries(outside(), {"short", "sub/", "sub/file", k40 + ".plist"});
    createEntries(dataDirectory(), {"admin.syncdb", "data.version"});
    const std::string out = outside().string();
    createEntries(
        clientData() / "client-a",
        {"clientname.txt", k40, k40 + ".plist", k39, "sub/", "sub/file", k40b + "/",
         k40b + "/short", kFaces40Units, kAccents20Units, "Clientname.txt", "short-link->" + out,
         k40 + "x->" + out, k39 + "9->missing", "dangling->missing"});
    createEntries(clientData() / "client-b", {"clientname.txt", "cache.db", k40b});
    createEntries(clientData(), {"com.vantrel.sync->" + out, k40 + "->" + out, "shortlink->" + out,
                                 "stale->missing", "com.Vantrel.sync->" + out,
                                 "com.vantrel.->missing", "shortname", "com.vantrel.file"});
    ASSERT_EQ(::mkfifo((clientData() / "pipe").c_str(), 0600), 0);
  }
};

TEST_F(ClientStateThinningTest, KeepingWipeThinsByKindNameAndLength) {
  whack(WhackKind::Keeping);

  EXPECT_EQ(entryNames(dataDirectory()), (Names{"admin.syncdb", "clientdata"}));
  // Directly in clientdata the names of links alone decide. A link stays when it has the prefix,
  // matched by case and with its final dot, or a name of 40 units, even if its target is missing.
  // Other kinds stay whatever their name, so "shortname" survives and "shortlink" goes.
  EXPECT_EQ(entryNames(clientData()),
            (Names{"client-a", "client-b", "com.vantrel.sync", k40, "com.vantrel.", "shortname",
                   "com.vantrel.file", "pipe"}));
  // Inside a client directory the kind does not matter: clientname.txt in that exact case and
  // names of exactly 40 UTF-16 units stay. So k40 + "x" goes with 41 units, the 20 faces stay with
  // 20 * 2 = 40, and the accented name goes with 20 units despite its 40 bytes.
  EXPECT_EQ(entryNames(clientData() / "client-a"),
            (Names{"clientname.txt", k40, k40b, kFaces40Units, k39 + "9"}));
  // A kept item is left whole: nothing below the first level is looked at.
  EXPECT_EQ(entryNames(clientData() / "client-a" / k40b), Names{"short"});
  EXPECT_EQ(entryNames(clientData() / "client-b"), (Names{"clientname.txt", k40b}));
}

// Links are thinned as links: neither a removed link's target nor a kept
// link's target directory is entered.
TEST_F(ClientStateThinningTest, LinkTargetsAreNeverThinnedOrRemoved) {
  whack(WhackKind::Keeping);
  // These names are not 40 units long, so they would be gone if a link to this directory had been
  // treated as a client directory.
  EXPECT_EQ(entryNames(outside()), (Names{"short", "sub", k40 + ".plist"}));
  EXPECT_EQ(entryNames(outside() / "sub"), Names{"file"});
  EXPECT_TRUE(fs::is_symlink(clientData() / "com.vantrel.sync"));
}

// The keeping wipe keeps "clientdata" whatever it is; when it is a link, the
// directory it points at belongs to somebody else and is not thinned.
TEST_F(ClientStateThinningTest, ClientDataThatIsALinkLeadsNothingOut) {
  const fs::path elsewhere = root() / "elsewhere";
  createEntries(elsewhere, {"client/", "client/clientname.txt", "client/cache.db", "short->x"});
  // The tree holds a cache.db and a short link that thinning would remove, so an unchanged listing
  // means that it was not entered.
  const auto before = testing_support::listTree(elsewhere.string());
  // Removes the links in clientdata without following them, which leaves outside() intact.
  fs::remove_all(clientData());
  fs::create_directory_symlink(elsewhere, clientData());

  whack(WhackKind::Keeping);

  EXPECT_TRUE(fs::is_symlink(clientData()));
  EXPECT_EQ(testing_support::listTree(elsewhere.string()), before);
}

TEST_F(ClientStateThinningTest, ThinningKeepsWhatTheListNames) {
  // The list takes the place of the wipe's own, so clientname.txt goes this time, while 40-unit
  // names stay without being listed. Called directly, the function thins clientdata and leaves
  // data.version beside it alone.
  thinClientStates(store(), files(), {"cache.db", "sub"});
  EXPECT_EQ(entryNames(clientData() / "client-b"), (Names{"cache.db", k40b}));
  EXPECT_EQ(entryNames(clientData() / "client-a"),
            (Names{k40, k40b, kFaces40Units, "sub", k39 + "9"}));
  EXPECT_EQ(entryNames(dataDirectory()), (Names{"admin.syncdb", "clientdata", "data.version"}));
}

TEST_F(ClientStateThinningTest, NoClientDataMeansNothingToThin) {
  fs::remove_all(clientData());
  // Neither call treats the missing directory as an error, and neither creates it.
  thinClientStates(store(), files(), {"clientname.txt"});
  whack(WhackKind::Keeping);
  EXPECT_EQ(entryNames(dataDirectory()), Names{"admin.syncdb"});
}

}  // namespace
}  // namespace datadir_test
