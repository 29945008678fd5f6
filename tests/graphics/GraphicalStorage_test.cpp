/*
 * Checks that the network picture survives being stored, which happens in two places at once: a
 * rule group in the records database and a coordinates file of key=value lines. The group's id is
 * kept in the file under autoGroup, so the cases look at what happens when that link is absent,
 * points to no group, or the file's name is a symbolic link. The round trip drives a real engine
 * with clicks, saves, and compares what a second engine loads.
 */
#include "graphics/GraphicalStorage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "base/cpFile.h"
#include "records/AppList.h"
#include "records/Group.h"
#include "tests/graphics/GraphicsTest.h"
#include "tests/records/RecordsDatabase.h"

namespace {

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class GraphicalStorageTest : public RecordsDatabase {
 protected:
  void SetUp() override {
    RecordsDatabase::SetUp();
    graphicstest::InstalledBase();
    // The coordinates file lies outside the database, so it is removed separately; one left by an
    // earlier case would bring that case's autoGroup id along.
    unlink(GraphicalCoordsPath().c_str());
  }

  // A network, a service and a device of the database; their ids.
  void MakeRecords() {
    mNetwork = Insert("lists", "mName, mListType, deleted", "'lan', 1, 0");
    mService = Insert("lists", "mName, mListType, deleted", "'web', 2, 0");
    mDevice = Insert("devices", "mName, mAddress, mType", "'edge', '10.0.0.5', 3");
  }

  struct Loaded {
    ACLList list;
    cpConfig coords;
    cpStringTable networks, devices, services;
    bool ok = false;
  };
  static void Load(Loaded& loaded) {
    loaded.ok =
        LoadGraphicalData(loaded.list, loaded.coords, loaded.networks, loaded.devices, loaded.services);
  }

  std::string mNetwork, mService, mDevice;
};

TEST_F(GraphicalStorageTest, AFreshSystemGetsTheGroupAndAFileHoldingOnlyItsId) {
  Loaded loaded;
  Load(loaded);
  ASSERT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.list.GetList(), nullptr);
  const std::string id = Query("SELECT id FROM groups WHERE mName = 'Auto-Generated-Rules'");
  ASSERT_FALSE(id.empty());
  // Comparing the whole text also proves that no position was written for a scene without icons.
  EXPECT_EQ(FileText(GraphicalCoordsPath()), "autoGroup=" + id + "\n");
  struct stat info;
  // lstat describes the name itself, so a symbolic link would not pass with its target's mode.
  ASSERT_EQ(lstat(GraphicalCoordsPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A second load finds the same group.
  Loaded again;
  Load(again);
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(Query("SELECT count(*) FROM groups"), "1");
}

TEST_F(GraphicalStorageTest, ADanglingGroupIdMakesANewGroup) {
  cpConfig coords;
  // The id belongs to no group, while NX4 is a position that has to survive when the id is
  // replaced.
  coords.SetConfigValue("autoGroup", 987654);
  coords.SetConfigValue("NX4", 0.5);
  ASSERT_TRUE(WriteGraphicalCoords(coords));
  Loaded loaded;
  Load(loaded);
  ASSERT_TRUE(loaded.ok);
  const std::string id = Query("SELECT id FROM groups WHERE mName = 'Auto-Generated-Rules'");
  // The new id must be both in the coordinates handed back and, below, in the file, or the next
  // load would make yet another group.
  EXPECT_EQ(std::to_string(loaded.coords.GetConfigValue("autoGroup", -1)), id);
  cpConfig reread;
  ReadGraphicalCoords(reread);
  EXPECT_EQ(std::to_string(reread.GetConfigValue("autoGroup", -1)), id);
  EXPECT_DOUBLE_EQ(reread.GetConfigValue("NX4", 0.0), 0.5);  // the positions stay
}

TEST_F(GraphicalStorageTest, ASavedSceneComesBackAndIsRecordedAsAWebServiceChange) {
  MakeRecords();
  graphicstest::OpenEngine engine;
  ASSERT_TRUE(LoadGraphicalData(engine.mList, engine.mCoords, engine.mNetworks, engine.mDevices, engine.mServices));
  engine.Reload();
  ASSERT_EQ(engine.IconCount(), 2u);
  const std::string net = "N" + mNetwork, dev = "D" + mDevice;
  // The filter decides which service the new connection carries; the reloaded line is named "web"
  // because of it.
  engine.SetServiceFilter(mService);
  engine.SetTool(kToolConnect);
  engine.ClickPair(net, dev);
  engine.SetTool(kToolMove);
  // Moving takes two clicks: this one picks the device, the next puts it at pixel (360, 272),
  // which comes back as (0.5, 0.5).
  engine.ClickIcon(dev);
  bool redraw = false;
  engine.HandleViewportClick(redraw, 360, 272);
  engine.Save();
  engine.mList.SetComment("renamed");
  ASSERT_TRUE(SaveGraphicalData(engine.mList, engine.mCoords));

  const std::string group = Query("SELECT mList FROM groups WHERE mName = 'Auto-Generated-Rules'");
  EXPECT_EQ(Query("SELECT mListType FROM lists WHERE id = " + group), "5");
  EXPECT_EQ(Query("SELECT mEvent || ' ' || mUser FROM list_log WHERE mList = " + group + " ORDER BY id DESC LIMIT 1"),
            "15 tester");

  // A second engine shares no memory with the first, so whatever it shows came through the
  // database and the file.
  graphicstest::OpenEngine reloaded;
  ASSERT_TRUE(
      LoadGraphicalData(reloaded.mList, reloaded.mCoords, reloaded.mNetworks, reloaded.mDevices, reloaded.mServices));
  reloaded.Reload();
  ASSERT_EQ(reloaded.LineCount(), 1u);
  EXPECT_EQ(reloaded.Line(0)->GetA()->UniqueID(), net);
  EXPECT_EQ(reloaded.Line(0)->GetName(), "web");
  EXPECT_DOUBLE_EQ(reloaded.FindIcon(dev)->GetX(), 0.5);
  EXPECT_DOUBLE_EQ(reloaded.FindIcon(dev)->GetY(), 0.5);
  unsigned count = 0;
  for (const ACLEntry* entry = reloaded.mList.GetList(); entry != nullptr; entry = entry->Next()) ++count;
  EXPECT_EQ(count, 3u);  // the comment, the forward and the return entry
}

TEST_F(GraphicalStorageTest, ALinkInPlaceOfTheFileIsNeitherReadNorWrittenThrough) {
  const std::string target = TestBaseDir() + "tmp/elsewhere";
  {
    std::ofstream out(target);
    out << "autoGroup=5\nNX1=0.3\n";
  }
  ASSERT_EQ(symlink(target.c_str(), GraphicalCoordsPath().c_str()), 0);
  cpConfig coords;
  // An entry already present must go as well: size 0 shows that reading empties the object first
  // and takes nothing from the link's target.
  coords.SetConfigValue("stale", "1");
  ReadGraphicalCoords(coords);
  EXPECT_EQ(coords.size(), 0u);

  coords.SetConfigValue("NX2", 0.25);
  ASSERT_TRUE(WriteGraphicalCoords(coords));
  struct stat info;
  ASSERT_EQ(lstat(GraphicalCoordsPath().c_str(), &info), 0);
  // Writing replaces the link with a regular file, so the target keeps its old text.
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(FileText(target), "autoGroup=5\nNX1=0.3\n");
  EXPECT_EQ(FileText(GraphicalCoordsPath()), "NX2=0.250000\n");
  unlink(target.c_str());
}

}  // namespace
