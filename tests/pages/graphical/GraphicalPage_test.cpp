/*
 * Sends requests to the graphical page while a scene is served from the test process, and checks
 * both the text the browser would get and the state left in the scene. Posted actions are answered
 * with chunks divided by "!##!" marks, such as script calls and new element contents. Requests for
 * an item get a header and a body of their own, and a bare page request starts a run whose result
 * is fetched by polling with a token. Several tests stop the daemon first to see what is said in
 * its absence.
 */
#include "pages/graphical/GraphicalPage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/cpFile.h"
#include "base/cpLog.h"
#include "tests/web/HttpHeader.h"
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
    // Both lists must be in the database before the scene is loaded, since the tests look the
    // network's icon up by its id. The markup in its name shows whether the page escapes it.
    mNetwork = Insert("lists", "mName, mListType, deleted", "'lan<b>', 1, 0");
    mService = Insert("lists", "mName, mListType, deleted", "'web', 2, 0");
    mServer = std::make_unique<ServedScene>();
    mServer->RefreshScene();  // as the first request does, before the tests reach into the scene
    mServer->Serve();
  }
  void TearDown() override {
    StopDaemon();
    GraphicalPageRequests::TearDown();
  }
  // A test may call this before TearDown does; resetting the empty pointer a second time does
  // nothing.
  void StopDaemon() { mServer.reset(); }
  static std::string Action(const std::string& query, const std::string& post) {
    // The token makes the body non-empty, so an action is always sent as a POST, even with nothing
    // else in it.
    return Request("page=graphical" + query, post + "&csrf_token=" + kToken);
  }
  // The chunk that has the browser run a script call. Chunks follow each other without a
  // separator, so joining several results of this function also checks their order.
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
  // Going from tool 0 to tool 4 redraws both buttons, the old one first, and then hides the table
  // popup. The later change to tool 7 must leave the popup as it is.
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
  // The flow runs from the icon to itself, which is why both name cells of the expected row read
  // the same. The last two numbers are its priority 0 and protocol 6, shown as TCP.
  mServer->PushLine(new GLineSprite(net, net, mService, "Permit", "web", 0, 6));
  mServer->SetTool(kToolEntryList);
  // Icon positions are fractions of the picture, while a click is sent in pixels of the 720 by 544
  // image: 0.5 across becomes x=360.
  const std::string at = "&x=" + std::to_string(static_cast<int>(net->GetX() * 720)) +
                         "&y=" + std::to_string(static_cast<int>(net->GetY() * 544));
  std::string answer = Action(at, "action=vpclick");
  EXPECT_NE(answer.find(Script("reloadviewport()")), std::string::npos) << answer;
  EXPECT_NE(answer.find("!##!gTabularDiv!##!<div id='gTabularDivHandle'>"), std::string::npos) << answer;
  const std::string id = mServer->Line(0)->UniqueID();
  // The flow's row as the daemon's table once wrote it, its names escaped.
  EXPECT_NE(answer.find("<tr class='colorlinkPermit'><td>Permit</td><td><select style='width:60px' name='EntProto" +
                        id + "'><option value='6'>TCP</option><option value='17'>UDP</option></select>\n</td><td>"
                        "lan&#60;b&#62;</td><td>lan&#60;b&#62;</td><td>web</td><td><input type='text' size='7' "
                        "name='EntPri" + id + "' value='0' />\n</td></table>"),
            std::string::npos)
      << answer;
  EXPECT_NE(answer.find(Script("displayLayer('gTabularDiv', 1, 0)")), std::string::npos);
  answer = Action(at, "action=vpclick");  // the same selection: no popup, no redraw
  EXPECT_EQ(answer.find("gTabularDiv"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("reloadviewport"), std::string::npos) << answer;

  // The field names end in the flow's id, which is how Apply finds the flow to change. The new
  // values, priority 12 and protocol 17, are read back from the scene itself and not from the
  // answer.
  Action("", "action=Apply&EntPri" + id + "=12&EntProto" + id + "=17");
  EXPECT_EQ(mServer->Line(0)->GetPriority(), 12);
  EXPECT_EQ(mServer->Line(0)->GetProto(), 17);
}

// An Entry List applied after the view was loaded again names flows the
// daemon no longer has: the answer says it was not applied.
TEST_F(GraphicalViewTest, AnEntryListOfAnOlderViewIsAnsweredAsNotApplied) {
  GImageSprite* net = mServer->FindIcon("N" + mNetwork);
  ASSERT_NE(net, nullptr);
  mServer->PushLine(new GLineSprite(net, net, mService, "Permit", "web", 0, 6));
  // The form is built once, with the id the flow has now, and sent twice. The first time the flow
  // exists and takes priority 12.
  const std::string form = "action=Apply&EntPri" + mServer->Line(0)->UniqueID() + "=12";
  std::string answer = Action("", form);
  EXPECT_EQ(answer.find("graphicalfailed"), std::string::npos) << answer;
  EXPECT_EQ(mServer->Line(0)->GetPriority(), 12);

  // The flow was only pushed into the scene and never stored, so loading the view again drops it
  // and the id in the form matches nothing.
  Action("", "action=reload");
  answer = Action("", form);
  EXPECT_NE(answer.find(Script("graphicalfailed('The Entry List was not applied")), std::string::npos) << answer;
}

TEST_F(GraphicalViewTest, FiltersHaveTheirDefaultsAndUnknownActionsAreRefused) {
  Action("", "action=setaccess&gAccessSelect=Deny");
  EXPECT_EQ(mServer->AccessFilter(), "Deny");
  // Leaving the field out sets the filter back to its default. "Deny" was set just before, so
  // "Any" can only come from this request. The service filter has a different default, "Routes".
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
  // The header ends at the first blank line, and the picture starts two characters later. The
  // length is passed along because PNG data contains zero bytes.
  const size_t body = answer.find("\n\n");
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(answer.find("Content-type: image/png"), 0u) << answer.substr(0, 80);
  cpBuffer png;
  png.assign(answer.data() + body + 2, static_cast<uint32_t>(answer.size() - body - 2));
  cpRawImage picture;
  ASSERT_TRUE(RawImageFromPNGFileBuffer(picture, png));
  EXPECT_EQ(picture.Width(), 720u);

  EXPECT_NE(Request("page=graphical&item=dump", "").find("\n\nDumping current state"), std::string::npos);
  // An action and an item in one request: both answers, in that order.
  answer = Action("&item=dump", "action=setaccess&gAccessSelect=Deny");
  EXPECT_LT(answer.find("reloadviewport"), answer.find("Dumping current state")) << answer;
  // A tool id beyond the known ones does not fail; the title then names the Entry List.
  EXPECT_NE(Action("&id=99", "action=pushtool").find("Graphical ACL View - Entry List</td>"), std::string::npos);
}

// Without its daemon no picture is an empty image: each answers an error
// status with the reason, which the browser shows.
TEST_F(GraphicalViewTest, PicturesWithoutTheDaemonAnswerTheReason) {
  StopDaemon();
  // The daemon is stopped in both cases, so the setting alone decides the reason: with the view
  // switched off, that is reported and not the missing daemon.
  const struct {
    const char* switchedOn;
    const char* reason;
  } cases[] = {
      {"yes", "The graphical view's daemon is not running: start it with `vantrel daemon restart`\n"},
      {"no", "The graphical view is switched off\n"},
  };
  for (const auto& c : cases) {
    gConfig.SetConfigValue("daemon-graphical", c.switchedOn);
    // These are pasted into the query as they stand, so the last one also supplies the id
    // parameter.
    for (const char* item : {"viewimage", "pantool", "tool&id=3"}) {
      const std::string answer = Request(std::string("page=graphical&item=") + item, "");
      EXPECT_EQ(answer.find("Content-type: text/plain"), 0u) << answer;
      EXPECT_NE(answer.find("\nStatus: 503 Service Unavailable\n"), std::string::npos) << answer;
      EXPECT_NE(answer.find(std::string("\n\n") + c.reason), std::string::npos) << answer;
    }
  }
  EXPECT_NE(Request("page=graphical&item=dump", "").find("\n\nError"), std::string::npos);
}

// Collects the log messages of priority 3 and below for as long as the object lives. It registers
// itself as the log's capture target and withdraws in the destructor, so it has to be created
// before the request under test.
class ErrorLines : public LogOutput {
 public:
  ErrorLines() : LogOutput(cpConfig()) { cpLogSetCaptureOutput(this); }
  ~ErrorLines() override { cpLogSetCaptureOutput(nullptr); }
  void OutputMsg(int priority, const std::string& message) override {
    if (priority <= 3) mLines.push_back(message);
  }
  std::vector<std::string> mLines;
};

TEST_F(GraphicalViewTest, AnUnknownItemIsARefusalInWordsAndALogLine) {
  ErrorLines log;
  // %09 is a tab. It appears as a question mark both in the answer and in the log, which keeps the
  // logged message on one line.
  const std::string answer = Request("page=graphical&item=no%09such", "");
  EXPECT_EQ(answer.find("Content-type: text/plain"), 0u) << answer;
  EXPECT_NE(answer.find("\nStatus: 400 Bad Request\n"), std::string::npos) << answer;
  EXPECT_NE(answer.find("\n\nThe graphical view has no item \"no?such\"\n"), std::string::npos) << answer;
  ASSERT_EQ(log.mLines.size(), 1u);
  EXPECT_EQ(log.mLines[0], "graphical page: unknown item \"no?such\" asked for by alice");
}

// The frame's run polled to its end, as the browser polls it: every answer
// is one whole poll answer and nothing after it.
class GraphicalPollTest : public GraphicalViewTest {
 protected:
  // A poll answer starts with 0 while the run goes on, followed by the call that asks for the next
  // poll; new content may come after that. An answer starting with 1 ends the polling.
  static constexpr const char* kIdle = "0!##!2!##!bgpagerequest_bg()";
  static constexpr const char* kEnded = "1!##!File Not Found";

  // The content the run gave the element "loader", or why there is none.
  static std::string ViewOfARun() {
    const std::string frame = Request("page=graphical", "");
    const size_t at = frame.find("?token=");
    if (at == std::string::npos) return "<no run> " + frame;
    const std::string token = frame.substr(at + 7, frame.find_first_of("&'", at) - at - 7);
    std::string view = "<no view>";
    // With a pause of 10 ms after each poll, 1000 rounds give the run at least ten seconds before
    // the test gives up.
    for (int poll = 0; poll < 1000; ++poll) {
      const std::string answer = Request("page=graphical&token=" + token, "login=alice&csrf_token=" + std::string(kToken));
      if (answer.compare(0, strlen(kHtmlPageHeader), kHtmlPageHeader) != 0) return "<no header> " + answer;
      const std::string body = answer.substr(strlen(kHtmlPageHeader));
      if (body == kEnded) return view;
      if (body.compare(0, strlen(kIdle), kIdle) != 0) return "<bad answer> " + body;
      // An answer of just the idle text means nothing new yet. Whatever follows it must be exactly
      // one well-formed chunk.
      if (body.size() > strlen(kIdle) && !TakeView(body.substr(strlen(kIdle)), view)) return "<bad chunk> " + body;
      usleep(10000);
    }
    return "<never ended> " + view;
  }

  // One replace chunk of the element "loader", exactly as long as it says.
  static bool TakeView(const std::string& chunks, std::string& view) {
    const std::string mark = "!##!!##!4!##!";
    if (chunks.compare(0, mark.size(), mark) != 0) return false;
    const size_t lengthEnd = chunks.find("!##!", mark.size());
    if (lengthEnd == std::string::npos) return false;
    const std::string idMark = "!##!loader!##!";
    if (chunks.compare(lengthEnd, idMark.size(), idMark) != 0) return false;
    view = chunks.substr(lengthEnd + idMark.size());
    return std::to_string(view.size()) == chunks.substr(mark.size(), lengthEnd - mark.size());
  }
};

TEST_F(GraphicalPollTest, EveryPollAnswersThePollAloneAndTheViewSaysWhyItIsMissing) {
  std::string view = ViewOfARun();
  EXPECT_EQ(view.find("<div id='gTabularDiv'></div>"), 0u) << view;
  EXPECT_NE(view.find("id='viewimage'"), std::string::npos) << view;

  StopDaemon();
  view = ViewOfARun();
  EXPECT_EQ(view,
            "<p id='gProblem' class='gProblem'>The graphical view&#39;s daemon is not running: start it with "
            "`vantrel daemon restart`.</p>\n");

  // The daemon is still stopped here, yet the answer speaks of the switch: being switched off
  // takes precedence.
  gConfig.SetConfigValue("daemon-graphical", "no");
  EXPECT_EQ(ViewOfARun(),
            "<p id='gProblem' class='gProblem'>The graphical view is switched off. An administrator switches it on "
            "with the line daemon-graphical=true in vantrel.conf and the command vantrel daemon restart.</p>\n");
}

TEST_F(GraphicalViewTest, EveryRequestNeedsTheWriteRight) {
  // This replaces the rights given in SetUp. Looking at a picture is refused just as saving is, so
  // the read right alone opens no part of the view tried here.
  Grant({"read acl"});
  for (const std::string& answer : {Request("page=graphical&item=viewimage", ""), Action("", "action=save"),
                                    Request("page=graphical", "")}) {
    EXPECT_NE(answer.find(AccessDeniedMessage()), std::string::npos) << answer;
    EXPECT_EQ(answer.find("image/png"), std::string::npos);
  }
}

}  // namespace
