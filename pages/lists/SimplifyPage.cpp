#include "pages/lists/SimplifyPage.h"

#include <strings.h>

#include <string>

#include "acl/ACLSimplify.h"
#include "base/InstallPaths.h"
#include "base/cpLog.h"
#include "base/cpNumberArray.h"
#include "base/cpTimer.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "records/AppList.h"
#include "records/ListLog.h"
#include "records/ListStorage.h"
#include "records/LoginState.h"
#include "status/StatusClient.h"
#include "web/BackgroundPage.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/FormActions.h"
#include "web/FormFields.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

const char kLoader[] = "loader";
// The progress shows at once, then at most once in this many seconds.
const double kProgressPause = 1.0;

class SimplifyProcess : public BackgroundPage {
 public:
  SimplifyProcess(CgiEnv& env, int listId)
      : BackgroundPage(env, TempDir() + "simplify", 2.0, 0.0), mListID(listId) {
    SetSessionInfo(GetCurrentLoginName(), GetCurrentSession());
  }

  int Main() override;
  bool Progress(unsigned removed);
  static bool Progress(void* context, unsigned removed) {
    return static_cast<SimplifyProcess*>(context)->Progress(removed);
  }

 private:
  cpTimer mTimer;
  Markup mRemovedText;
  int mListID;
};

int SimplifyProcess::Main() {
  // The run's own connection (the inherited one was given up before Main);
  // a missing connection shows as the failed load below.
  (void)DatabaseConnect();
  AppList list;
  Markup text;
  int result = 1;
  Result done = list.LoadNormal(mListID);
  if (!done.IsOk()) {
    text = Markup("Unable to load ACL: ") + done.Message();
    result = 2;
  } else {
    unsigned before = list.CountList();
    if (!Simplify(list, Progress, this)) {
      text = Markup("Error simplifying list");
    } else if (list.CountList() != before && !(done = SaveACL(list, kEventSimplified, "")).IsOk()) {
      // Also the refusal to overwrite a version stored after the load.
      text = Markup("Unable to save ACL: ") + done.Message();
    } else {
      // Nothing removed, nothing saved: a save would only add a revision.
      text = Markup("Simplify Complete") + mRemovedText;
    }
  }
  ReplaceData(text, kLoader, true, true);
  return result;
}

bool SimplifyProcess::Progress(unsigned removed) {
  mRemovedText = Markup("<br/>Removed ") + std::to_string(removed) + " entries.";
  if (!mTimer.MarkSet() || mTimer.Elapsed() > kProgressPause) {
    mTimer.SetMark();
    ReplaceData(ProgressWithCancel("Simplify in progress: This could take a few moments...", mRemovedText), kLoader,
                true, true);
  }
  return true;
}

// The start is a posted action of its own: the post of a login form that
// led here is not one.
bool StartPosted(Request& request) {
  return strcasecmp(request.Env().GetEnvItem("REQUEST_METHOD", ""), "POST") == 0 &&
         strcasecmp(request.Post().GetItem("action", ""), "Simplify") == 0;
}

// The status daemon drops its copy of a list that is saved, and with it an
// editor's unsaved changes.
bool HeldDirty(int listId) {
  cpNumberArray dirty;
  DirtyLists(dirty);
  uint32_t at = 0;
  return dirty.FindNumber(at, listId);
}

// The foreground request: the heading, then the button that starts the run
// (GET) or the run itself (POST).
void ShowPage(Request& request, SimplifyProcess& run, int listId) {
  const int device = request.Env().GetGetItem("device", -1);
  const int target = request.Env().GetGetItem("target", -1);
  const int group = request.Env().GetGetItem("group", -1);
  Pages page(request, "", nullptr);
  AppList list;
  bool loaded = list.LoadSimple(listId, /*includeDeleted=*/false).IsOk();
  if (!loaded) {
    cpDebug("Unable to load ACL");
    page.Err("Unable to load ACL");
  }
  // A list that did not load has no place to lead back to.
  if (loaded) page.EntriesPageBar(list, device, target, group);
  page.CurrentBar(std::string("Simplify ") + (loaded ? list.GetComment() : ""), false, false);
  if (!loaded) return;
  if (HeldDirty(listId)) {
    page.Err("Save or cancel the list's changes before simplifying");
    return;
  }
  if (!StartPosted(request)) {
    page.Output("<p>Removes the entries that other entries of the list cover or that can be merged with them, "
                "and saves the list as a new revision.</p>\n<form action='" +
                Pages::Self(request.Env()) +
                "' method='post' name='simplifyform' id='simplifyform'>\n<div id='pageactionsdiv'>\n"
                "<input id='simplify' name='action' type='submit' value='Simplify' /></div>\n</form>\n");
    return;
  }
  if (run.StartOnPage(page)) page.Output(BackgroundPage::LoaderDiv(kLoader));
}

}  // namespace

void SimplifyPage(Request& request) {
  const int listId = request.Env().GetGetItem("aclid", -1);
  cpDebug("simplify page");
  SimplifyProcess run(request.Env(), listId);
  if (run.Foreground()) return ShowPage(request, run, listId);
  if (WeAreCanceling(request)) {
    run.Cancel();
    Pages page(request, "", nullptr);
    page.Redirect(Pages::cgi("editacl", "aclid", listId));
    return;
  }
  run.Dispatch();
}
