/*
 * Keeps a save from answering success when the working copy a page changed is no longer the one
 * held. The stamp in the posted version is compared with the list's present one before anything is
 * stored, and a mismatch ends in an error with its cause and a link. Refused saves and cancels
 * drop the copy with a text saying who did so, the kind of text LossCause asks for.
 */
#include "pages/lists/WorkingCopySave.h"


#include "base/cpsHumanTime.h"
#include "records/AppList.h"
#include "records/ListLog.h"
#include "records/LoginState.h"
#include "records/StatusNotices.h"
#include "status/StatusClient.h"
#include "web/CgiPost.h"
#include "web/Markup.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

// What discarded the copy, as "by ..." continues it. A stored change is
// told from the list's history, anything else from the daemon.
std::string LossCause(const AppList& list, const std::string& posted) {
  // The margin is half a microsecond: a stored time that differs from the posted one by less is
  // taken as the same, one a full microsecond later as a newer change.
  if (list.GetTime() > AppList::TimeOf(posted) + 0.0000005)
    return "a change stored by " + NewestChangeAuthor(list.ID()) + " at " + cpsDateTimeText(static_cast<long>(list.GetTime()));
  const std::string loss = WorkingCopyLoss(list.ID(), AppList::CopyStampOf(posted));
  return loss.empty() ? "the status daemon, which no longer holds the copy" : loss;
}

void ShowLoss(Pages& page, const AppList& list, const std::string& cause) {
  page.Err("Nothing was saved: the working copy of the list \"" + list.Title() +
           "\" that this page changed was discarded by " + cause +
           ", with every change in it that was not stored yet. Open the list again, check what is stored and make "
           "the missing changes again.");
  Markup link("<a href='");
  link += Pages::SelfExcept(page.GetRequest().Env(), "action=");
  link += Markup("'>");
  link += "Open the list \"" + list.Title() + "\" again";
  link += Markup("</a>");
  page.PushCaption(link);
}

// After a refused save: the page shows what is stored.
void ShowStored(AppList& list) {
  // Loaded into a second object, so that a failed load leaves list as it was.
  AppList stored;
  if (stored.LoadNormal(list.ID()).IsOk()) list = stored;
}

}  // namespace

bool PostedCopyIsHeld(Request& request, Pages& page, const AppList& list) {
  const std::string posted = request.Post().GetItem("listversion", "");
  const uint64_t copy = AppList::CopyStampOf(posted);
  // A stamp of 0 names no working copy, so the page has no changes that could have been lost.
  if (copy == 0 || copy == list.CopyStamp()) return true;
  ShowLoss(page, list, LossCause(list, posted));
  return false;
}

bool SaveEditedCopy(Request& request, Pages& page, AppList& list) {
  if (!PostedCopyIsHeld(request, page, list)) return false;
  Result saved = list.CacheSave();
  if (saved.IsOk()) return true;
  if (saved.GetCode() == Result::Code::kConflict) {
    UncacheACL(list.ID(), std::string("a save by ") + GetCurrentLoginName() + " refused as changed meanwhile");
    ShowStored(list);
    page.Err(saved.Message() + ". The unsaved changes were discarded; nothing of them was stored.");
    return false;
  }
  page.Err(saved.Message() + ". The changes are kept unsaved in the list editor: save the list again.");
  return false;
}

void DiscardEditedCopy(const AppList& list) {
  // A list without unsaved changes has nothing to discard, so its copy stays.
  if (list.Dirty()) UncacheACL(list.ID(), std::string("Cancel by ") + GetCurrentLoginName());
}
