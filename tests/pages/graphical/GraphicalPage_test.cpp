#include "pages/graphical/GraphicalPage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "base/cpFile.h"
#include "graphics/GraphicalServer.h"
#include "tests/graphics/ServedScene.h"
#include "graphics/draw/cpImageFile.h"
#include "tests/pages/graphical/GraphicalPageTest.h"

namespace {

// The view's requests against a graphical daemon on its real socket.
class GraphicalViewTest : public GraphicalPageRequests {
 protected:
  void SetUp() override {
    GraphicalPageRequests::SetUp();
    mNetwork = Insert("lists", "mName, mListType, deleted", "'lan', 1, 0");
    mService = Insert("lists", "mName, mListType, deleted", "'web', 2, 0");
    mServer = std::make_unique<ServedScene>();
    mServer->Serve();
  }
  void TearDown() override {
    StopDaemon();
    GraphicalPageRequests::TearDown();
  }
  void StopDaemon() { mServer.reset(); }
  static std::string Action(const std::string& query, const std::string& post) {
    return Request("page=graphical" + query, post + "&csrf_token=" + kToken);
  }
  static std::string Script(const std::string& call) { return std::string("!##!2!##!") + call; }

  std::string mNetwork, mService;
  std::unique_ptr<ServedScene> mServer;
};

TEST_F(GraphicalViewTest, ToolButtonsReloadOnlyWhenTheToolChanges) {
  std::string answer = Action("&id=0", "action=pushtool");  // the current tool
  EXPECT_EQ(answer.find("reloadtoolbutton"), std::string::npos) << answer;
  EXPECT_NE(answer.find("navbar-current!##!<table width='900px'><tr><td>Graphical ACL View - Zoom In"),
            std::string::npos)
      << answer;
  answer = Action("&id=4", "action=pushtool");
  EXPECT_NE(answer.find(Script("reloadtoolbutton(0)") + Script("reloadtoolbutton(4)") +
                        Script("displayLayer('gTabularDiv', 0, 0)")),
            std::string::npos)
      << answer;
  EXPECT_NE(answer.find("Connect Items"), std::string::npos);
  answer = Action("&id=7", "action=pushtool");
  EXPECT_NE(answer.find(Script("reloadtoolbutton(7)")), std::string::npos);
  EXPECT_EQ(answer.find("displayLayer"), std::string::npos) << answer;
  EXPECT_EQ(mServer->Tool(), 7);
}

TEST_F(GraphicalViewTest, AClickThatSelectsWithTheEntryListShowsThePopup) {
  GImageSprite* net = mServer->FindIcon("N" + mNetwork);
  ASSERT_NE(net, nullptr);
  mServer->PushLine(new GLineSprite(net, net, mService, "Permit", "web", 0, 6));
  mServer->SetTool(kToolEntryList);
  const std::string at = "&x=" + std::to_string(static_cast<int>(net->GetX() * 720)) +
                         "&y=" + std::to_string(static_cast<int>(net->GetY() * 544));
  std::string answer = Action(at, "action=vpclick");
  EXPECT_NE(answer.find(Script("reloadviewport()")), std::string::npos) << answer;
  EXPECT_NE(answer.find("!##!gTabularDiv!##!<div id='gTabularDivHandle'>"), std::string::npos) << answer;
  EXPECT_NE(answer.find("EntPri"), std::string::npos);
  EXPECT_NE(answer.find(Script("displayLayer('gTabularDiv', 1, 0)")), std::string::npos);
  answer = Action(at, "action=vpclick");  // the same selection: no popup, no redraw
  EXPECT_EQ(answer.find("gTabularDiv"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("reloadviewport"), std::string::npos) << answer;

  const std::string id = mServer->Line(0)->UniqueID();
  Action("", "action=Apply&EntPri" + id + "=12&EntProto" + id + "=17");
  EXPECT_EQ(mServer->Line(0)->GetPriority(), 12);
  EXPECT_EQ(mServer->Line(0)->GetProto(), 17);
}

TEST_F(GraphicalViewTest, FiltersHaveTheirDefaultsAndUnknownActionsAreRefused) {
  Action("", "action=setaccess&gAccessSelect=Deny");
  EXPECT_EQ(mServer->AccessFilter(), "Deny");
  EXPECT_NE(Action("", "action=setaccess").find(Script("reloadviewport()")), std::string::npos);
  EXPECT_EQ(mServer->AccessFilter(), "Any");
  Action("", "action=setservice");
  EXPECT_EQ(mServer->ServiceFilter(), "Routes");
  Action("", "action=setservice&gServiceSelect=" + mService);
  EXPECT_EQ(mServer->ServiceFilter(), mService);
  const std::string refused = Action("", "action=nosuch");
  EXPECT_NE(refused.find("Invalid Action.<br/>"), std::string::npos) << refused;
}

TEST_F(GraphicalViewTest, PicturesAndTheDump) {
  std::string answer = Request("page=graphical&item=viewimage", "");
  const size_t body = answer.find("\n\n");
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(answer.find("Content-type: image/png"), 0u) << answer.substr(0, 80);
  cpBuffer png;
  png.assign(answer.data() + body + 2, static_cast<uint32_t>(answer.size() - body - 2));
  cpRawImage picture;
  ASSERT_TRUE(RawImageFromPNGFileBuffer(picture, png));
  EXPECT_EQ(picture.Width(), 720u);

  EXPECT_NE(Request("page=graphical&item=dump", "").find("\n\nDumping current state"), std::string::npos);
  EXPECT_EQ(Request("page=graphical&item=nosuch", ""), "");
  // An action and an item in one request: both answers, in that order.
  answer = Action("&item=dump", "action=setaccess&gAccessSelect=Deny");
  EXPECT_LT(answer.find("reloadviewport"), answer.find("Dumping current state")) << answer;

  StopDaemon();
  answer = Request("page=graphical&item=pantool", "");
  EXPECT_EQ(answer.substr(answer.size() - 2), "\n\n");  // the header and no bytes
  EXPECT_NE(Request("page=graphical&item=dump", "").find("\n\nError"), std::string::npos);
}

TEST_F(GraphicalViewTest, EveryRequestNeedsTheWriteRight) {
  Grant({"read acl"});
  for (const std::string& answer : {Request("page=graphical&item=viewimage", ""), Action("", "action=save"),
                                    Request("page=graphical", "")}) {
    EXPECT_NE(answer.find(AccessDeniedMessage()), std::string::npos) << answer;
    EXPECT_EQ(answer.find("image/png"), std::string::npos);
  }
}

}  // namespace
