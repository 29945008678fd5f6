/*
 * Answers the requests of the graphical list view: an action, a picture or the page itself.
 * GraphicalPage chooses by the posted "action" and the query's "item"; with neither, FramePage
 * prints the frame, whose "loader" part LoaderProcess later replaces with the view. Tool, filters
 * and flows are not kept here but asked of the daemon through the Graphical functions. An action
 * therefore answers with script commands that tell the browser what to show or fetch again.
 */
#include "pages/graphical/GraphicalPage.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "acl/acltext.h"
#include "base/InstallPaths.h"
#include "base/cpBuffer.h"
#include "base/cpLog.h"
#include "base/cpStringTable.h"
#include "db/DBSession.h"
#include "graphics/GraphicalClient.h"
#include "graphics/GraphicalEngine.h"
#include "records/ListLookup.h"
#include "records/LoginState.h"
#include "web/BackgroundPage.h"
#include "web/CgiEnv.h"
#include "web/CgiPage.h"
#include "web/CgiPost.h"
#include "web/FormFields.h"
#include "web/Pages.h"
#include "web/ReloadPage.h"
#include "web/Request.h"

namespace {

const char kLoader[] = "loader";
const char kTitlePrefix[] = "Graphical ACL View - ";
const char kSwitchOnHint[] =
    "An administrator switches it on with the line daemon-graphical=true in vantrel.conf and the command "
    "vantrel daemon restart.";
// Scripts of the view beside the request script the background page links.
const char* const kScripts[] = {"core.js", "events.js", "css.js", "coordinates.js"};

// The view body the background process hands to the browser.
class LoaderProcess : public BackgroundPage {
 public:
  // The login name and session are handed over in the constructor, before FramePage can start or
  // dispatch the process.
  explicit LoaderProcess(CgiEnv& env)
      : BackgroundPage(env, TempDir() + env.GetGetItem("page", "graphical"), 2.0, 0.0) {
    SetSessionInfo(GetCurrentLoginName(), GetCurrentSession());
  }
  int Main() override;

 private:
  // The extra text is joined on directly, so it must bring its own "&": "tool" with "&id=3" gives
  // "token=&item=tool&id=3". GraphicalItem reads both values back.
  Markup PictureLink(const std::string& item, const std::string& extra) const {
    return Pages::SelfExcept(Env(), "token=&item=" + item + extra);
  }
  Markup ToolBox() const;
  static Markup Options(const std::vector<std::pair<std::string, std::string>>& options,
                             const std::string& current);
};

Markup LoaderProcess::ToolBox() const {
  Markup html("<div class='gItemDiv'>\n<h3>Tool</h3>\n<table border='1px'>");
  for (int tool = 0; tool < GraphicalEngine::kToolCount; ++tool) {
    // Four buttons to a row: tools 0, 4 and 8 open one, tools 3, 7 and 11 close it.
    if (tool % 4 == 0) html += "<tr>";
    const std::string title = GraphicalToolImageTitle(tool);
    html += Markup("<td><img src='") + PictureLink("tool", "&id=" + std::to_string(tool)) + "' id='toolbar" +
            std::to_string(tool) + "' class='gButton' data-tool='" + std::to_string(tool) + "' alt='" + title +
            "' title='" + title + "' /></td>";
    if (tool % 4 == 3) html += "</tr>";
  }
  return html + "</table></div> <!-- end tools div -->\n";
}

// Exactly the option whose value is the daemon's filter is selected.
Markup LoaderProcess::Options(const std::vector<std::pair<std::string, std::string>>& options,
                                   const std::string& current) {
  // The value is compared, not the label: the filter "Any" marks the service entry shown as "Show
  // Any". A filter that matches no value leaves all options unmarked.
  Markup html;
  for (const auto& option : options) {
    html += Markup("<option value='") + option.first + "'";
    if (option.first == current) html += " selected='selected'";
    html += Markup(">") + option.second + "</option>\n";
  }
  return html;
}

// The view's place on the page when there is no view to show: the reason in
// words, and for a view switched off, how to switch it on.
Markup ProblemText(const std::string& problem) {
  // The full stop is added here, so the reason has to come without one.
  Markup text = Markup("<p id='gProblem' class='gProblem'>") + problem + ".";
  if (problem == kGraphicalSwitchedOff) text += Markup(" ") + std::string(kSwitchOnHint);
  return text + "</p>\n";
}

int LoaderProcess::Main() {
  // Asked before the database and the daemon's pictures and filters are needed. The reason takes
  // the loader's place, so the user is not left waiting.
  const std::string problem = GraphicalViewProblem();
  if (!problem.empty()) {
    ReplaceData(ProblemText(problem), kLoader, true, true);
    return 0;
  }
  (void)DatabaseConnect();
  // The tabular part starts empty; GraphicalAction fills it by this id when a click yields the
  // Entry List.
  Markup html("<div id='gTabularDiv'></div> <!--end tabular view div -->\n<div id='gPageDiv'>");
  html += "<div id='gGraphDiv'><img src='" + PictureLink("viewimage", "") + "' alt='' id='viewimage' /></div>";
  html += "<div id='gItemsDiv'>" + ToolBox();
  html += "<div class='gItemDiv'>\n<h3>Network</h3>\n<img src='" + PictureLink("pantool", "") +
          "' alt='' id='pantool' /></div>\n";
  const std::string permit = AccessTypeToText(ACLPermit), deny = AccessTypeToText(ACLDeny);
  html += "<div class='gItemDiv'>\n<h3>Access Type</h3>\n<select id='gAccessSelect' size='3' style='width:140px'>\n" +
          Options({{permit, permit}, {deny, deny}, {"Any", "Any"}}, GetAccessFilter()) +
          "</select>\n</div> <!--end accesstype div -->\n";
  // These two entries are there before the table is read, so the selector still offers them when
  // the services cannot be loaded. Column 0 is the value sent, column 1 the label.
  std::vector<std::pair<std::string, std::string>> services = {{"Any", "Show Any"}, {"Routes", "Routes"}};
  cpStringTable table;
  if (LoadServiceTable(table).IsOk())
    for (uint32_t row = 0; row < table.Height(); ++row) services.push_back({table.Get(0, row), table.Get(1, row)});
  html += "<div class='gItemDiv'>\n<h3>Service</h3>\n<select id='gServiceSelect' size='9' style='width:140px'>\n" +
          Options(services, GetServiceFilter()) + "</select>\n</div> <!--end service select div -->\n";
  html +=
      "<div id='gSaveReloadDiv'>\n<img src='../images/reload.png' width='60px' alt='Reload' "
      "title='Reload to previous state' id='reload' />\n<img src='../images/save.png' alt='Save' "
      "title='Save changes' id='save' width='60px' />\n</div>\n";
  html += "</div> <!-- end graphical items div -->\n</div> <!-- end graph page div -->\n";
  // The body is built as a whole and handed over in one step, in place of the loader.
  ReplaceData(html, kLoader, true, true);
  return 0;
}

// One flow of the Entry List: its fields are named after the flow, which the
// daemon reads back on "Apply".
Markup EntryListLine(const EntryListRow& row) {
  // Only the exact text for permit gets the permit colour; every other access text is coloured as
  // deny.
  Markup html = Markup("<tr class='") +
                (row.access == AccessTypeToText(ACLPermit) ? Markup("colorlinkPermit") : Markup("colorlinkDeny")) +
                "'><td>" + row.access + "</td><td>";
  // A flow with id 12 gets the fields "EntProto12" and "EntPri12". Protocol 17 marks UDP; for 6 no
  // mark is needed, because a browser shows the first option, TCP, by itself.
  html += Markup("<select style='width:60px' name='EntProto") + row.id +
          "'><option value='6'>TCP</option><option value='17'";
  if (row.proto == 17) html += " selected='selected'";
  html += Markup(">UDP</option></select>\n</td><td>") + row.source + "</td><td>" + row.destination + "</td><td>" +
          row.service + "</td><td>";
  return html + "<input type='text' size='7' name='EntPri" + row.id + "' value='" + std::to_string(row.priority) +
         "' />\n</td>";
}

Markup EntryListTable(const std::vector<EntryListRow>& rows) {
  Markup html(
      "<table width='99%'><tr><th>Action</th><th>Protocol</th><th>Source</th><th>Destination</th><th>Service</th>"
      "<th>Priority</th></tr>\n");
  for (const EntryListRow& row : rows) html += EntryListLine(row);
  return html + "</table>";
}

// The Entry List popup: the daemon's flows in a form the script posts back
// with action "Apply".
Markup EntryListForm(const std::vector<EntryListRow>& rows) {
  // Both buttons have the type "button", so the browser does not submit the form on its own. The
  // token must stay among the fields, since this form leads to a change.
  return Markup("<div id='gTabularDivHandle'><h3>Entry List</h3></div> <!--end tabular div handle-->\n"
                "<form name='update' id='update' method='post' action='") +
         Pages::cgi("graphical") + "'>\n" + HiddenField("csrf_token", GetCurrentCSRFToken()) + EntryListTable(rows) +
         "<input type='button' id='gApply' name='action' value='Apply' />"
         "<input type='button' id='gCancel' name='' value='Cancel' />\n</form>\n";
}

// The same words as the title FramePage puts in the bar, wrapped for replacing "navbar-current"
// when the tool changes.
Markup Heading(int tool) {
  return Markup("<table width='900px'><tr><td>") + (kTitlePrefix + GraphicalToolImageTitle(tool)) +
         "</td></tr></table>";
}

void FramePage(Request& request) {
  LoaderProcess run(request.Env());
  // Only the foreground request prints the frame. Any other is handled by Dispatch alone, and page
  // output after it would mix into that answer.
  if (!run.Foreground()) {
    run.Dispatch();
    return;
  }
  Pages page(request, "", nullptr);
  const bool started = run.StartOnPage(page);
  for (const char* script : kScripts) page.LinkScript(script);
  page.LinkScript("graphical.js");
  page.LinkStylesheet("graphical.css");
  // A view switched off has no daemon to ask: the heading waits for nobody.
  const int tool = GraphicalSwitchedOn() ? GetGraphicalPushToolButton() : kToolZoomIn;
  page.CurrentBar(kTitlePrefix + GraphicalToolImageTitle(tool), false, false);
  page.Output(
      "<form name='MousePosForm' id='MousePosForm'><input type='hidden' id='mouseposX' name='mouseposX' value='0' >"
      "<input type='hidden' id='mouseposY' name='mouseposY' value='0' ></form>");
  // Without a started process nothing would ever replace the loader, so it is left out.
  if (started) page.Output(BackgroundPage::LoaderDiv(kLoader));
}

// An answer the browser shows as an error: the status line and the text.
void AnswerFailure(const char* status, const std::string& text) {
  if (CgiPage::ProcessHeaderPrinted()) return;  // an action has answered already
  const std::string statusLine = std::string("Status: ") + status + "\n";
  // In CGI a "Status:" header sets the HTTP status of the answer, which lets the browser see the
  // request as failed.
  CgiPage::PrintHttpHeader("text/plain; charset=utf-8", statusLine.c_str());
  fwrite(text.data(), 1, text.size(), stdout);
  fputs("\n", stdout);
  fflush(stdout);
}

// A request's text as one short line of a log: control bytes cannot start a
// forged line.
std::string LogSafe(const std::string& text) {
  std::string shown = text.substr(0, 64);
  // The cast matters where char is signed: bytes from 0x80 up would be negative there, and so
  // below 0x20, and UTF-8 letters would turn into "?". A line feed does become one: "a\nb" is
  // shown as "a?b".
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return shown;
}

struct PictureItem {
  const char* name;
  GraphicalPictureKind kind;
};

// GraphicalItem looks names up here; a further picture needs a row here and a link that uses the
// same name.
const PictureItem kPictureItems[] = {
    {"viewimage", kPictureViewport},
    {"pantool", kPicturePanTool},
    {"tool", kPictureTool},
};

}  // namespace

void GraphicalAction(Request& request, const std::string& action) {
  // GraphicalPage calls this and GraphicalItem one after the other, so each has to ignore an empty
  // name.
  if (action.empty()) return;
  const int x = request.Env().GetGetItem("x", 0), y = request.Env().GetGetItem("y", 0);
  // The daemon takes a tool outside the bar as the nearest one; so do the
  // heading and the buttons.
  const int id = std::clamp(request.Env().GetGetItem("id", 0), 0, GraphicalEngine::kToolCount - 1);
  // Collects the commands of the branches below; the browser gets them together from Dispatch at
  // the end.
  CommandPage answer(request.Env());
  if (action == "pushtool") {
    // Returns the tool that was pressed before. Going from 0 to 2 redraws buttons 0 and 2, one
    // released and one pressed; pushing 2 again redraws neither.
    const int previous = GraphicalPushToolButton(id);
    if (previous != id) {
      answer.RunJavascript("reloadtoolbutton(" + std::to_string(previous) + ")");
      answer.RunJavascript("reloadtoolbutton(" + std::to_string(id) + ")");
      // The popup belongs to the Entry List tool, so choosing another tool hides it.
      if (id != kToolEntryList) answer.RunJavascript("displayLayer('gTabularDiv', 0, 0)");
    }
    answer.ReplaceData(Heading(id), "navbar-current", true, false);
  } else if (action == "vpclick") {
    // One click may both change the picture and yield flows, so the two results are tested
    // separately.
    const ViewportClick click = GraphicalViewportClick(x, y);
    if (click.changed) answer.RunJavascript("reloadviewport()");
    if (click.listed) {
      // The new flows are put in place before the popup is shown, so that it does not open with
      // the previous ones.
      answer.ReplaceData(EntryListForm(click.entryList), "gTabularDiv", true, false);
      answer.RunJavascript("displayLayer('gTabularDiv', 1, 0)");
    }
  } else if (action == "ptclick") {
    bool changed = false;
    GraphicalPanToolClick(changed, x, y);
    if (changed) answer.RunJavascript("reloadviewport()");
  } else if (action == "reload") {
    // The picture is fetched again even after a failure, so the browser shows what the daemon now
    // holds.
    if (!GraphicalReload()) answer.RunJavascript("graphicalfailed('The stored view could not be loaded')");
    answer.RunJavascript("reloadviewport()");
  } else if (action == "save") {
    // The page's call form parts its arguments at commas: the words have none.
    if (!GraphicalSave())
      answer.RunJavascript(
          "graphicalfailed('The view could not be saved: it was changed elsewhere since it was loaded. Reload "
          "shows the stored view')");
  } else if (action == "setservice") {
    // The filter is set before the picture is asked for again, as the new picture has to follow
    // it. A post without the field means "Routes" here, and "Any" for the access type below.
    SetServiceFilter(request.Post().GetItem("gServiceSelect", std::string("Routes")));
    answer.RunJavascript("reloadviewport()");
  } else if (action == "setaccess") {
    SetAccessFilter(request.Post().GetItem("gAccessSelect", std::string("Any")));
    answer.RunJavascript("reloadviewport()");
  } else if (action == "Apply") {
    // As with saving, only failure adds a command; success sends an answer without any.
    if (!TabularViewSubmit())
      answer.RunJavascript(
          "graphicalfailed('The Entry List was not applied: the view was loaded again since it was shown')");
  } else {
    // An unknown action gets a full page with the error, and the return leaves the command answer
    // unsent: only one of the two may be the response.
    Pages page(request, "", nullptr);
    page.Err("Invalid Action.");
    return;
  }
  answer.Dispatch();
}

void GraphicalItem(Request& request, const std::string& item) {
  if (item.empty()) return;
  // The dump is text rather than a picture, so it is handled before the table of pictures is
  // searched.
  if (item == "dump") {
    CgiPage::PrintHttpHeader(nullptr, nullptr);
    CgiPage::OutputText(GraphicalDataDump());
    fflush(stdout);
    return;
  }
  for (const PictureItem& row : kPictureItems) {
    if (item != row.name) continue;
    cpBuffer picture;
    const std::string problem = GraphicalPicture(picture, row.kind, request.Env().GetGetItem("id", 0));
    // The picture is complete in the buffer before any header is printed. That order is what still
    // allows an error status here; after the image header it would be too late.
    if (!problem.empty()) return AnswerFailure("503 Service Unavailable", problem);
    CgiPage::PrintHttpHeader("image/png", nullptr);
    CgiPage::OutputBuffer(picture);
    fflush(stdout);
    return;
  }
  // Log and answer both use the shortened, cleaned text instead of the raw item.
  const std::string shown = LogSafe(item);
  cpLogError("graphical page: unknown item \"%s\" asked for by %s", shown.c_str(), GetCurrentLoginName());
  AnswerFailure("400 Bad Request", "The graphical view has no item \"" + shown + "\"");
}

void GraphicalPage(Request& request) {
  // The action is read from the post alone, so a plain link cannot trigger one; the item comes
  // from the query, as picture addresses need.
  const std::string action = request.Post().GetItem("action", std::string());
  const std::string item = request.Env().GetGetItem("item", "");
  // If both are given, the action runs first and the item after it; AnswerFailure then stays
  // silent once a header is out.
  if (!action.empty() || !item.empty()) {
    GraphicalAction(request, action);
    GraphicalItem(request, item);
    return;
  }
  FramePage(request);
}
