#include "graphics/GraphicalServer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "acl/acltext.h"
#include "base/cpFile.h"
#include "graphics/GraphicalClient.h"
#include "graphics/GraphicalStorage.h"
#include "graphics/draw/cpImageFile.h"
#include "records/AppList.h"
#include "records/ListLog.h"
#include "records/ListStorage.h"
#include "records/LoginState.h"
#include "tests/graphics/GraphicsTest.h"
#include "tests/graphics/ServedScene.h"
#include "tests/records/RecordsDatabase.h"

namespace {

cpStringArray Request(std::initializer_list<const char*> words) {
  cpStringArray request;
  for (const char* word : words) request.PushCopy(word);
  return request;
}

cpBuffer ImageFileBytes(const std::string& name) {
  cpBuffer bytes;
  EXPECT_TRUE(bytes.ReadFile((graphicstest::InstalledBase() + "images/" + name).c_str(), 1 << 20)) << name;
  return bytes;
}

class GraphicalServerTest : public RecordsDatabase {
 protected:
  void SetUp() override {
    RecordsDatabase::SetUp();
    graphicstest::InstalledBase();
    unlink(GraphicalCoordsPath().c_str());
    mNetwork = Insert("lists", "mName, mListType, deleted", "'lan<b>', 1, 0");
    mService = Insert("lists", "mName, mListType, deleted", "'web', 2, 0");
    mDevice = Insert("devices", "mName, mAddress, mType", "'edge', '10.0.0.5', 3");
    mServer = std::make_unique<ServedScene>();
    mServer->RefreshScene();  // as the first request does
  }
  void TearDown() override {
    mServer.reset();
    RecordsDatabase::TearDown();
  }

  void Serve() { mServer->Serve(); }
  void StopServing() { mServer->Stop(); }

  // Runs a command on the server object; false when it is refused unanswered.
  bool Run(const cpStringArray& request, cpStringArray& reply, cpBuffer& picture) {
    reply.clear();
    picture.clear();
    return mServer->Execute(request, reply, picture);
  }
  std::string First(std::initializer_list<const char*> words) {
    cpStringArray reply;
    cpBuffer picture;
    EXPECT_TRUE(Run(Request(words), reply, picture));
    return reply.SafeGet(0);
  }

  std::string Net() const { return "N" + mNetwork; }
  std::string Dev() const { return "D" + mDevice; }
  void AddFlowAndRoute() {
    GImageSprite* net = mServer->FindIcon(Net());
    GImageSprite* dev = mServer->FindIcon(Dev());
    ASSERT_NE(net, nullptr);
    ASSERT_NE(dev, nullptr);
    mServer->PushLine(new GLineSprite(net, dev, mService, "Permit", "web", 0, 6));
    mServer->PushLine(new GLineSprite(dev, net, "Routes", "Any", "", 0, 0));
  }

  std::string mNetwork, mService, mDevice;
  std::unique_ptr<ServedScene> mServer;
};

TEST_F(GraphicalServerTest, CommandTable) {
  cpStringArray reply;
  cpBuffer picture;
  EXPECT_EQ(First({"pushtool"}), "0");
  EXPECT_EQ(First({"pushtool", "2"}), "0");
  struct ToolCase {
    const char* tool;
    const char* file;
  } tools[] = {{"-3", "gButtons/zoom_in.png"},
               {"12", "gButtons/entry_list.png"},
               {"2", "gButtons/pan_selected.png"},
               {"abc", "gButtons/zoom_in.png"}};
  for (const ToolCase& c : tools) {
    ASSERT_TRUE(Run(Request({"tool", c.tool}), reply, picture)) << c.tool;
    EXPECT_EQ(reply.size(), 0u);
    EXPECT_TRUE(picture == ImageFileBytes(c.file)) << c.tool;
  }
  EXPECT_FALSE(Run(Request({"tool"}), reply, picture));

  EXPECT_EQ(First({"pushtool"}), "2");  // alone: changes nothing
  EXPECT_EQ(First({"pushtool", "5"}), "2");
  EXPECT_EQ(First({"pushtool", "5"}), "5");
  EXPECT_EQ(mServer->Tool(), 5);

  EXPECT_EQ(First({"setaccess"}), "Any");
  EXPECT_EQ(First({"setaccess", "Deny"}), "Deny");
  EXPECT_EQ(First({"setaccess"}), "Deny");
  EXPECT_EQ(First({"setservice", "Routes"}), "Routes");

  for (auto words : {Request({"dump"}), Request({}), Request({"DUMP"}), Request({"nosuch", "1"})}) {
    ASSERT_TRUE(Run(words, reply, picture));
    EXPECT_EQ(picture.length(), 0u);
    EXPECT_EQ(reply.size(), words.SafeGet(0) == std::string("dump") ? 1u : 0u) << words.SafeGet(0);
  }
  EXPECT_EQ(First({"dump"}), "Dumping current state");

  for (auto refused : {Request({"vpclick", "3"}), Request({"ptclick", "3"}), Request({"tabviewsubmit"})})
    EXPECT_FALSE(Run(refused, reply, picture)) << refused.SafeGet(0);
}

TEST_F(GraphicalServerTest, PicturesArePngsOfTheVisibleArea) {
  cpStringArray reply;
  cpBuffer picture;
  struct Case {
    int zoom;
    const char* command;
    unsigned width, height;
  } cases[] = {{0, "viewimage", 720, 544}, {2, "viewimage", 720, 544}, {1, "pantool", 144, 108}};
  for (const Case& c : cases) {
    mServer->SetZoomLevel(c.zoom);
    ASSERT_TRUE(Run(Request({c.command}), reply, picture));
    cpRawImage decoded;
    ASSERT_TRUE(RawImageFromPNGFileBuffer(decoded, picture)) << c.command << " " << c.zoom;
    EXPECT_EQ(decoded.Width(), c.width);
    EXPECT_EQ(decoded.Height(), c.height);
  }
}

TEST_F(GraphicalServerTest, EntryListListsFlowsAndNeverRoutes) {
  AddFlowAndRoute();
  const GLineSprite* flow = mServer->Line(0)->IsRoute() ? mServer->Line(1) : mServer->Line(0);
  const GLineSprite* route = mServer->Line(0)->IsRoute() ? mServer->Line(0) : mServer->Line(1);
  const std::vector<EntryListRow> every = mServer->EntryList();  // nothing selected: every flow
  const EntryListRow expected{flow->UniqueID(), "Permit", 6, "lan<b>", "edge", "web", 0};
  ASSERT_EQ(every.size(), 1u);
  EXPECT_TRUE(every[0] == expected) << every[0].id << " " << every[0].source << " " << every[0].destination;

  // A click of the Entry List tool that selects an icon answers the table.
  mServer->SetTool(kToolEntryList);
  GImageSprite* dev = mServer->FindIcon(Dev());
  mServer->GenerateViewport();
  cpStringArray reply;
  cpBuffer picture;
  const std::string x = std::to_string(static_cast<int>(dev->GetX() * 720));
  const std::string y = std::to_string(static_cast<int>(dev->GetY() * 544));
  ASSERT_TRUE(Run(Request({"vpclick", x.c_str(), y.c_str()}), reply, picture));
  EXPECT_STREQ(reply.SafeGet(0), "1");
  EXPECT_STREQ(reply.SafeGet(1), "1");
  std::vector<EntryListRow> sent;
  ASSERT_TRUE(ReadEntryList(sent, reply, 2));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0] == expected);
  ASSERT_TRUE(Run(Request({"vpclick", x.c_str(), y.c_str()}), reply, picture));  // same selection
  EXPECT_STREQ(reply.SafeGet(0), "0");
  EXPECT_STREQ(reply.SafeGet(1), "");
  EXPECT_EQ(reply.size(), 2u);

  const std::string body = "EntPri" + flow->UniqueID() + "=7&EntProto" + flow->UniqueID() + "=17&EntPri" +
                           route->UniqueID() + "=9&EntProto" + route->UniqueID() + "=17";
  ASSERT_TRUE(Run(Request({"tabviewsubmit", body.c_str()}), reply, picture));
  EXPECT_EQ(flow->GetPriority(), 7);
  EXPECT_EQ(flow->GetProto(), 17);
  EXPECT_EQ(route->GetPriority(), 0);
  EXPECT_EQ(route->GetProto(), 0);
  const std::string other = "EntPri" + flow->UniqueID() + "=abc";
  ASSERT_TRUE(Run(Request({"tabviewsubmit", other.c_str()}), reply, picture));
  EXPECT_EQ(flow->GetPriority(), 0);  // not a number reads as 0
  EXPECT_EQ(flow->GetProto(), 17);    // absent: unchanged
}

TEST(EntryListReplyTest, RowsCrossTheSocketWholeAndAReplyCutShortIsRefused) {
  const std::vector<EntryListRow> rows = {{"N1", "Deny", 17, "", "a b", "x\ty", -3},
                                          {"D2", "Permit", 6, "lan<b>", "edge", "web", 12}};
  cpStringArray reply = Request({"1", "1"});
  PushEntryList(reply, rows);
  std::vector<EntryListRow> read;
  ASSERT_TRUE(ReadEntryList(read, reply, 2));
  EXPECT_TRUE(read == rows);
  EXPECT_FALSE(ReadEntryList(read, reply, 3));  // one text short of the rows
  EXPECT_FALSE(ReadEntryList(read, reply, reply.size() + 1));
  EXPECT_TRUE(ReadEntryList(read, reply, reply.size()));  // an Entry List without flows
  EXPECT_TRUE(read.empty());
}

TEST_F(GraphicalServerTest, SaveStoresTheRulesAndAFailedReloadKeepsTheScene) {
  AddFlowAndRoute();
  OverrideLogin("graphical");
  EXPECT_EQ(First({"save"}), "");
  const std::string list = Query("SELECT mList FROM groups WHERE mName = 'Auto-Generated-Rules'");
  EXPECT_EQ(Query("SELECT mEvent || ' ' || mUser FROM list_log WHERE mList = " + list + " ORDER BY id DESC LIMIT 1"),
            "15 graphical");

  const std::string database = gConfig.GetConfigValue("DatabaseName", "");
  gConfig.SetConfigValue("DatabaseName", "vantrel_no_such_database");
  DatabaseFinish();
  testing::internal::CaptureStderr();
  EXPECT_EQ(First({"reload"}), "failed");
  testing::internal::GetCapturedStderr();
  gConfig.SetConfigValue("DatabaseName", database);
  DatabaseFinish();
  EXPECT_EQ(mServer->LineCount(), 2u);  // kept, so a later save cannot erase the rules

  mServer->SetZoomLevel(0);
  EXPECT_EQ(First({"reload"}), "");
  EXPECT_EQ(mServer->LineCount(), 2u);  // rebuilt from the stored comments
}

// The daemon may start before the database holds anything; what users see
// is the stored scene as it is at their request, never an empty picture that
// only Reload fills.
TEST_F(GraphicalServerTest, EveryRequestSeesTheStoredSceneAsItIsNow) {
  ServedScene fresh;
  EXPECT_EQ(fresh.IconCount(), 0u);  // nothing read at the start
  cpStringArray reply;
  cpBuffer picture;
  const auto run = [&](const cpStringArray& request) {
    reply.clear();
    return fresh.Execute(request, reply, picture);
  };
  ASSERT_TRUE(run(Request({"viewimage"})));
  EXPECT_NE(fresh.FindIcon(Dev()), nullptr);
  EXPECT_NE(fresh.FindIcon(Net()), nullptr);
  const int icons = static_cast<int>(fresh.IconCount());

  const struct {
    const char* change;
    int icons;  // after it, against the first scene's count
    const char* deviceName;
  } changes[] = {
      {"INSERT INTO devices (id, mName, mAddress, mType) VALUES (nextval('devices_seq'), 'core', '10.0.0.6', 3)", 1,
       "edge"},
      {"UPDATE devices SET mName = 'edge-renamed', mMTime = 5000 WHERE mName = 'edge'", 1, "edge-renamed"},
      {"DELETE FROM devices WHERE mName = 'core'", 0, "edge-renamed"},
      {"UPDATE lists SET deleted = 1 WHERE mListType = 1", -1, "edge-renamed"},
  };
  for (const auto& c : changes) {
    Query(c.change);
    ASSERT_TRUE(run(Request({"dump"}))) << c.change;
    EXPECT_EQ(static_cast<int>(fresh.IconCount()), icons + c.icons) << c.change;
    ASSERT_NE(fresh.FindIcon(Dev()), nullptr) << c.change;
    EXPECT_EQ(fresh.FindIcon(Dev())->GetName(), c.deviceName) << c.change;
  }

  // Edits not yet saved are kept over a change elsewhere; once saved, the
  // next request shows both.
  // The device moved with the Move tool.
  ASSERT_TRUE(run(Request({"pushtool", "3"})));
  GImageSprite* moved = fresh.FindIcon(Dev());
  const std::string x = std::to_string(static_cast<int>(moved->GetX() * 720));
  const std::string y = std::to_string(static_cast<int>(moved->GetY() * 544));
  ASSERT_TRUE(run(Request({"vpclick", x.c_str(), y.c_str()})));
  ASSERT_TRUE(run(Request({"vpclick", "30", "30"})));
  EXPECT_TRUE(fresh.HasUnsavedEdits());
  Query("INSERT INTO devices (id, mName, mAddress, mType) VALUES (nextval('devices_seq'), 'late', '10.0.0.7', 3)");
  ASSERT_TRUE(run(Request({"dump"})));
  EXPECT_EQ(static_cast<int>(fresh.IconCount()), icons - 1);
  OverrideLogin("graphical");
  ASSERT_TRUE(run(Request({"save"})));
  EXPECT_EQ(reply.size(), 0u);
  ASSERT_TRUE(run(Request({"dump"})));
  EXPECT_EQ(static_cast<int>(fresh.IconCount()), icons);
  EXPECT_FALSE(fresh.HasUnsavedEdits());
}

// The rule comments of the stored scene, joined by blanks.
std::string StoredRuleComments() {
  ACLList list;
  cpConfig coords;
  cpStringTable networks, devices, services;
  EXPECT_TRUE(LoadGraphicalData(list, coords, networks, devices, services));
  std::string notes;
  for (const ACLEntry* entry = list.GetList(); entry != nullptr; entry = entry->Next())
    if (entry->CommentOnly()) notes += entry->Notes() + std::string(" ");
  return notes;
}

void PushRuleComment(ACLList& list, const std::string& text) {
  ACLEntry* comment = new ACLEntry;
  comment->SetCommentOnly(true);
  comment->SetNotes(text);
  list.Push(comment);
}

// Another writer stores a newer scene while the daemon holds edits made on
// the older one: the daemon's save is refused and leaves the newer scene as
// it is; a reload shows it, and the edit made again then saves.
TEST_F(GraphicalServerTest, ASaveOverANewerStoredSceneIsRefused) {
  OverrideLogin("graphical");
  const std::string route = "rule," + Net() + "," + Dev() + ",Routes";
  const std::string flow = "rule," + Dev() + "," + Net() + "," + mService + ",Deny,4,6";
  const struct {
    const char* writer;
    std::string comment;
    std::function<void(const std::string&)> store;
  } writers[] = {
      {"the desktop client's upload", route,
       [](const std::string& comment) {
         ACLList list;
         cpConfig coords;
         cpStringTable networks, devices, services;
         ASSERT_TRUE(LoadGraphicalData(list, coords, networks, devices, services));
         PushRuleComment(list, comment);
         ASSERT_TRUE(SaveGraphicalData(list, coords));
       }},
      {"an edit of the group's list", flow,
       [this](const std::string& comment) {
         AppList list;
         ASSERT_TRUE(list.LoadNormal(std::stoi(Query(
                                         "SELECT mList FROM groups WHERE mName = 'Auto-Generated-Rules'")))
                         .IsOk());
         PushRuleComment(list, comment);
         ASSERT_TRUE(SaveACL(list, kEventWebService, "").IsOk());
       }},
  };
  int place = 100;
  // Moves the device icon with the Move tool, as the page's clicks do.
  const auto moveDevice = [&] {
    First({"pushtool", "3"});
    GImageSprite* dev = mServer->FindIcon(Dev());
    ASSERT_NE(dev, nullptr);
    const std::string x = std::to_string(static_cast<int>(dev->GetX() * 720));
    const std::string y = std::to_string(static_cast<int>(dev->GetY() * 544));
    const std::string to = std::to_string(place += 40);
    EXPECT_EQ(First({"vpclick", x.c_str(), y.c_str()}), "1");
    EXPECT_EQ(First({"vpclick", to.c_str(), to.c_str()}), "1");
    ASSERT_TRUE(mServer->HasUnsavedEdits());
  };
  for (const auto& w : writers) {
    moveDevice();
    w.store(w.comment);
    const unsigned lines = mServer->LineCount();
    EXPECT_EQ(First({"save"}), "failed") << w.writer;
    EXPECT_NE(StoredRuleComments().find(w.comment), std::string::npos) << w.writer;
    EXPECT_TRUE(mServer->HasUnsavedEdits()) << w.writer;  // kept until the user reloads

    EXPECT_EQ(First({"reload"}), "") << w.writer;
    EXPECT_EQ(mServer->LineCount(), lines + 1) << w.writer;
    moveDevice();
    EXPECT_EQ(First({"save"}), "") << w.writer;
    EXPECT_NE(StoredRuleComments().find(w.comment), std::string::npos) << w.writer;
  }
}

// Flows of equal priority decide in the order they are stored, the first
// that matches: a save of the scene as it was loaded, after the drawing has
// reordered the flows, stores them in that same order, so it changes nothing
// the list decides.
TEST_F(GraphicalServerTest, ASaveOfAnUnchangedSceneKeepsTheStoredOrder) {
  OverrideLogin("graphical");
  const std::string ports = Insert("lists", "mName, mListType, deleted", "'ports', 2, 0");
  const std::string net = Net(), dev = Dev();
  const auto rule = [](const std::string& from, const std::string& to, const std::string& service,
                       const char* access, int priority) {
    return "rule," + from + "," + to + "," + service + "," + access + "," + std::to_string(priority) + ",6";
  };
  const struct {
    const char* what;
    std::vector<std::string> comments;  // as stored, in order
    std::vector<size_t> saved;          // the order a save keeps
    const char* first;                  // the access of the first entry they make
  } cases[] = {
      {"a denial before a permission of one pair",
       {rule(net, dev, ports, "Deny", 0), rule(net, dev, mService, "Permit", 0)},
       {0, 1},
       "Deny"},
      {"a denial before a permission of each direction",
       {rule(dev, net, ports, "Deny", 0), rule(net, dev, mService, "Permit", 0), rule(net, dev, ports, "Deny", 0),
        rule(dev, net, mService, "Permit", 0)},
       {0, 1, 2, 3},
       "Deny"},
      {"a lower priority before a higher one, then equal ones",
       {rule(net, dev, ports, "Permit", 1), rule(net, dev, mService, "Deny", 3), rule(dev, net, ports, "Deny", 1)},
       {1, 0, 2},
       "Deny"},
  };
  for (const auto& c : cases) {
    // Stored by another writer, as the desktop client's upload does.
    ACLList list;
    cpConfig coords;
    cpStringTable networks, devices, services;
    ASSERT_TRUE(LoadGraphicalData(list, coords, networks, devices, services)) << c.what;
    list.clear();
    for (const std::string& comment : c.comments) PushRuleComment(list, comment);
    ASSERT_TRUE(SaveGraphicalData(list, coords)) << c.what;
    ASSERT_EQ(First({"dump"}), "Dumping current state") << c.what;  // the scene as stored now
    ASSERT_EQ(mServer->LineCount(), c.comments.size()) << c.what;
    for (int round = 0; round < 2; ++round) {
      First({"viewimage"});
      ASSERT_EQ(First({"save"}), "") << c.what;
      ASSERT_FALSE(mServer->HasUnsavedEdits()) << c.what;
    }

    std::string stored;
    for (size_t at : c.saved) stored += c.comments[at] + " ";
    EXPECT_EQ(StoredRuleComments(), stored) << c.what;
    list.clear();
    ASSERT_TRUE(LoadGraphicalData(list, coords, networks, devices, services)) << c.what;
    const ACLEntry* entry = list.GetList();
    while (entry != nullptr && entry->CommentOnly()) entry = entry->Next();
    ASSERT_NE(entry, nullptr) << c.what;
    EXPECT_STREQ(AccessTypeToText(entry->mAccess), c.first) << c.what;
  }
}

// The stored entries that are not rule comments, each as "source>target".
std::string StoredFlowAddresses() {
  ACLList list;
  cpConfig coords;
  cpStringTable networks, devices, services;
  EXPECT_TRUE(LoadGraphicalData(list, coords, networks, devices, services));
  std::string flows;
  for (const ACLEntry* entry = list.GetList(); entry != nullptr; entry = entry->Next()) {
    if (entry->CommentOnly()) continue;
    std::string source, target;
    ACLAddressAndMaskToText(source, entry->mSource, entry->mSourceCIDR);
    ACLAddressAndMaskToText(target, entry->mTarget, entry->mTargetCIDR);
    if (entry->mSourceIsNetwork) source = "N" + std::to_string(entry->mSourceNetworkID);
    if (entry->mTargetIsNetwork) target = "N" + std::to_string(entry->mTargetNetworkID);
    flows += source + ">" + target + " ";
  }
  return flows;
}

// A flow drawn while a device changes elsewhere is held as an edit; its save
// writes the entries of the device as it now is, never of the one the view
// was loaded with, and none for a device that is gone.
TEST_F(GraphicalServerTest, EditsSavedOverAChangedDeviceTakeItAsItIsNow) {
  OverrideLogin("graphical");
  const struct {
    const char* what;
    std::string change;
    std::string flows;  // stored after the save
  } cases[] = {
      {"a new address", "UPDATE devices SET mAddress = '10.0.0.9', mMTime = 5000 WHERE id = " + mDevice,
       Net() + ">10.0.0.9/32 10.0.0.9/32>" + Net() + " "},
      {"a device deleted", "DELETE FROM devices WHERE id = " + mDevice, ""},
  };
  // Two clicks of a tool, from the network to the device.
  const auto clickPair = [&](const char* tool) {
    First({"pushtool", tool});
    for (const std::string& icon : {Net(), Dev()}) {
      GImageSprite* sprite = mServer->FindIcon(icon);
      ASSERT_NE(sprite, nullptr) << icon;
      const std::string x = std::to_string(static_cast<int>(sprite->GetX() * 720));
      const std::string y = std::to_string(static_cast<int>(sprite->GetY() * 544));
      First({"vpclick", x.c_str(), y.c_str()});
    }
  };
  First({"setservice", mService.c_str()});
  for (const auto& c : cases) {
    clickPair("5");  // the flow of the case before goes
    ASSERT_EQ(First({"save"}), "") << c.what;
    ASSERT_EQ(StoredFlowAddresses(), "") << c.what;
    clickPair("4");
    ASSERT_TRUE(mServer->HasUnsavedEdits()) << c.what;
    ASSERT_EQ(mServer->LineCount(), 1u) << c.what;
    Query(c.change);
    EXPECT_EQ(First({"save"}), "") << c.what;
    EXPECT_EQ(StoredFlowAddresses(), c.flows) << c.what;
    // The list the view shows after the save is the one stored.
    First({"dump"});
    EXPECT_EQ(mServer->LineCount(), c.flows.empty() ? 0u : 1u) << c.what;
  }
}

// Clicks that move no icon and change no flow leave nothing to save: the view
// goes on showing the stored scene as others change it.
TEST_F(GraphicalServerTest, ClicksThatChangeNothingKeepTheViewFollowingTheStore) {
  First({"setservice", mService.c_str()});
  const struct {
    const char* what;
    const char* tool;
    std::vector<std::string> icons;  // clicked in turn
    const char* submit;              // an Entry List applied after, or null
  } cases[] = {
      {"an icon picked up to move", "3", {"D"}, nullptr},
      {"an icon picked to connect", "4", {"D"}, nullptr},
      {"a disconnection where no flow runs", "5", {"N", "D"}, nullptr},
      {"an Entry List without flows applied", "7", {"D"}, "action=Apply"},
  };
  int round = 0;
  for (const auto& c : cases) {
    First({"pushtool", c.tool});
    for (const std::string& icon : c.icons) {
      GImageSprite* sprite = mServer->FindIcon(icon == "D" ? Dev() : Net());
      ASSERT_NE(sprite, nullptr) << c.what;
      const std::string x = std::to_string(static_cast<int>(sprite->GetX() * 720));
      const std::string y = std::to_string(static_cast<int>(sprite->GetY() * 544));
      First({"vpclick", x.c_str(), y.c_str()});
    }
    if (c.submit != nullptr) First({"tabviewsubmit", c.submit});
    EXPECT_FALSE(mServer->HasUnsavedEdits()) << c.what;
    const std::string added = Insert("devices", "mName, mAddress, mType",
                                     "'late" + std::to_string(round++) + "', '10.0.1.1', 3");
    First({"dump"});
    EXPECT_NE(mServer->FindIcon("D" + added), nullptr) << c.what;
  }
}

// An Entry List shown before the scene was loaded again names flows the
// scene no longer has: applying it is refused rather than dropped unseen,
// and a list of the scene as it is applies.
TEST_F(GraphicalServerTest, AnEntryListOfAnOlderSceneIsRefused) {
  AddFlowAndRoute();
  OverrideLogin("graphical");
  ASSERT_EQ(First({"save"}), "");
  ASSERT_EQ(First({"reload"}), "");
  std::vector<EntryListRow> shown = mServer->EntryList();
  ASSERT_EQ(shown.size(), 1u);
  Insert("devices", "mName, mAddress, mType", "'late', '10.0.1.1', 3");  // another user's change
  First({"dump"});
  const std::vector<EntryListRow> now = mServer->EntryList();
  ASSERT_EQ(now.size(), 1u);
  ASSERT_NE(now[0].id, shown[0].id);  // the scene was loaded again

  cpStringArray reply;
  cpBuffer picture;
  const std::string stale = "EntPri" + shown[0].id + "=7&action=Apply";
  ASSERT_TRUE(Run(Request({"tabviewsubmit", stale.c_str()}), reply, picture));
  EXPECT_STREQ(reply.SafeGet(0), "failed");
  EXPECT_FALSE(mServer->HasUnsavedEdits());

  const std::string current = "EntPri" + now[0].id + "=7&action=Apply";
  ASSERT_TRUE(Run(Request({"tabviewsubmit", current.c_str()}), reply, picture));
  EXPECT_EQ(reply.size(), 0u);
  EXPECT_EQ(mServer->EntryList()[0].priority, 7);
  EXPECT_TRUE(mServer->HasUnsavedEdits());
}

TEST_F(GraphicalServerTest, ClientCallsOverTheSocket) {
  Serve();
  struct stat info;
  ASSERT_EQ(lstat(GraphicalSocketPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0660u);

  EXPECT_EQ(GraphicalDataDump(), "Dumping current state");
  EXPECT_EQ(GetGraphicalPushToolButton(), 0);
  EXPECT_EQ(GraphicalPushToolButton(kToolEntryList), 0);
  EXPECT_EQ(GetGraphicalPushToolButton(), kToolEntryList);
  SetAccessFilter("Deny");
  EXPECT_EQ(GetAccessFilter(), "Deny");
  SetServiceFilter(mService);
  EXPECT_EQ(GetServiceFilter(), mService);
  EXPECT_EQ(GraphicalToolImageTitle(4), "Connect Items");
  EXPECT_EQ(GraphicalToolImageTitle(8), "");

  cpBuffer png;
  ASSERT_TRUE(GraphicalViewportImage(png));
  cpRawImage decoded;
  ASSERT_TRUE(RawImageFromPNGFileBuffer(decoded, png));
  EXPECT_EQ(decoded.Width(), 720u);
  ASSERT_TRUE(GraphicalToolImage(png, 7));
  EXPECT_TRUE(png == ImageFileBytes("gButtons/entrylist_selected.png"));

  // A click with one coordinate is closed unanswered.
  cpBuffer out;
  cpStringArray reply;
  EXPECT_FALSE(GraphicalRequest(out, reply, Request({"vpclick", "3"})));
  const ViewportClick click = GraphicalViewportClick(5, 5);
  EXPECT_FALSE(click.changed);
  EXPECT_FALSE(click.listed);  // answered: no Entry List
  bool changed = true;
  GraphicalPanToolClick(changed, 72, 54);
  EXPECT_TRUE(changed);  // the centre moved
  GraphicalPanToolClick(changed, 72, 54);
  EXPECT_FALSE(changed);
  EXPECT_TRUE(GraphicalSave());
  EXPECT_TRUE(GraphicalReload());

  StopServing();
  // No daemon: failures turn into 0, false and "Error".
  EXPECT_EQ(GraphicalDataDump(), "Error");
  EXPECT_EQ(GraphicalPushToolButton(3), 0);
  EXPECT_FALSE(GraphicalViewportImage(png));
}

TEST_F(GraphicalServerTest, OversizedRequestsAreRefusedByTheConfiguredFrameLimit) {
  gConfig.SetConfigValue("GraphicalMaxFrameLength", "64");
  Serve();
  cpBuffer out;
  cpStringArray reply;
  EXPECT_TRUE(GraphicalRequest(out, reply, Request({"dump"})));
  EXPECT_FALSE(GraphicalRequest(out, reply, Request({"setaccess", std::string(100, 'x').c_str()})));
  EXPECT_EQ(mServer->AccessFilter(), "Any");
  gConfig.SetConfigValue("GraphicalMaxFrameLength", static_cast<unsigned long>(kDefaultMaxFrameLength));
}

}  // namespace
