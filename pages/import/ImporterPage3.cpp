#include "pages/import/ImporterPage3.h"

#include <string>

#include "base/cpBuffer.h"
#include "db/DBSession.h"
#include "pages/import/ImportPage.h"
#include "pages/import/ImportWizard.h"
#include "records/AppList.h"
#include "records/Device.h"
#include "records/ListLookup.h"
#include "records/LoginState.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/FormActions.h"
#include "web/Pages.h"
#include "web/Request.h"
#include "web/RequestRights.h"

namespace {

bool Ticked(Request& request, int listType, int position) {
  return request.Post().GetItem(ImportItemName(listType, position), std::string()) == "on";
}

// Each ticked list under its posted name, over the stored list of its found
// name or as a new one.
void ImportTickedLists(Request& request, Pages& page, ImportPage& importer, const cpBuffer& text, bool unroll,
                       const std::string& fileName) {
  const cpStringArray& lists = importer.GetLists();
  for (uint32_t i = 0; i < lists.size(); ++i) {
    const int position = static_cast<int>(i);
    if (!Ticked(request, ACLListACL, position)) continue;
    const std::string remoteName = lists.Get(i);
    const std::string typed = request.Post().GetItem(ImportNewNameItem(ACLListACL, position), remoteName);
    std::string listName = remoteName;
    int listId = 0;
    const int choice = request.Post().GetItem(ImportChoiceItem(ACLListACL, position), -1);
    if (choice != 0) {
      listName = typed;
      if (importer.NewListRefused(page, ACLListACL, remoteName, listName, choice != -1)) continue;
    } else {
      // A list found without a name was offered, and Overwrite with it, under
      // the name shown in its field (the file's name): that stored list is
      // the one to replace, not a new nameless one.
      if (listName.empty()) listName = typed;
      if (!LookupList(listId, listName).IsOk()) listId = 0;
    }
    importer.DoImportList(page, listId, text, remoteName, listName, unroll, ACLListACL, fileName);
  }
}

// A link, or the reload of a result whose kept answer a later post
// replaced, brings no offer: the kept text waits for its own import and the
// settings keep the choice last posted.
bool ReachedWithoutOffer(Request& request) {
  if (RequestIsPost(request)) return false;
  Pages page(request, "", nullptr);
  page.CurrentBar("ACL Import", false, false);
  page.Err("Nothing was imported: an import is posted from the page that offers the lists.");
  return true;
}

}  // namespace

void ImporterPage3(Request& request) {
  if (ReachedWithoutOffer(request)) return;
  const int device = request.Post().GetItem("device", -1);
  const int group = request.Post().GetItem("group", -1);
  const int target = request.Post().GetItem("target", -1);
  const int aclid = request.Env().GetGetItem("aclid", -1);
  const std::string fileName = request.Post().GetItem(std::string("importfile.filename"), std::string());
  const int fromDevice = request.Post().GetItem("fromdevice", -1);
  const bool unroll = request.Post().GetItem("unroll_group", 0) != 0;
  request.UserSettings().SetConfigValue("UseObjectGroups", unroll ? 0 : 1);
  request.SettingsChanged();

  AppList header;
  Pages page(request, "", nullptr);
  cpBuffer text;
  ImportPage importer(request.Post());
  if (WeAreCanceling(request)) {
    // The text may hold device secrets: an abandoned wizard leaves no copy.
    RemoveImportFile();
    page.Redirect(Pages::cgi("importerpage1"));
    return;
  }
  int list = aclid;
  Device source;
  if (page.ShowFailure(ImportTargetList(list, target, device, group))) return;
  if (list != -1 && page.ShowFailure(header.LoadLight(list, false))) return;
  if (list == -1 && fromDevice != -1) {
    // The heading names the device only to those who may read it.
    if (!HasRight("read", "device")) {
      page.AccessDenied();
      return;
    }
    if (page.ShowFailure(source.Load(fromDevice))) return;
  }
  page.LinkStylesheet("importerpage.css");
  PrintImportHeading(page, list != -1 ? &header : nullptr, list == -1 && fromDevice != -1 ? &source : nullptr, device,
                     target, group, false);
  // Another window of the session may have kept another text since this
  // form was offered: its positions would pick that text's lists.
  const std::string offered = request.Post().GetItem(std::string("importdigest"), std::string());
  bool replaced = false;
  if (!TakeImportFile(text, offered, replaced)) {
    page.Err(replaced ? "The text offered on this page was replaced by a later offer in this login session: nothing "
                        "was imported. Start the import again."
                      : "Error reading temp file");
    return;
  }
  if (text.length() == 0 || !importer.Scan(text)) {
    page.Err("File empty or invalid");
    return;
  }
  const int single = request.Post().GetItem("acl", -1);
  if (single != -1 && list == -1) {
    page.Err("Output List Not Specified");
    return;
  }
  page.Output("<table>\n");
  if (single != -1) {
    importer.DoImportList(page, list, text, importer.GetLists().SafeGet(static_cast<uint32_t>(single)),
                          header.GetComment(), unroll, header.GetListType(), fileName);
  } else {
    ImportTickedLists(request, page, importer, text, unroll, fileName);
  }
  const struct {
    const cpStringArray& found;
    int type;
    void (ImportPage::*import)(Pages&, const cpBuffer&, unsigned int, ACLList*);
  } groups[] = {{importer.GetNetworks(), ACLListNetwork, &ImportPage::DoImportNetwork},
                {importer.GetServices(), ACLListService, &ImportPage::DoImportService}};
  for (const auto& kind : groups)
    for (uint32_t i = 0; i < kind.found.size(); ++i)
      if (Ticked(request, kind.type, static_cast<int>(i))) (importer.*kind.import)(page, text, i, nullptr);
  page.Output("</table>\n<form id='importform' name='importform' method='post' action='" +
              Pages::SelfExcept(request.Env(), "page=importerpage1", nullptr) +
              "' enctype='multipart/form-data'>\n<div><input type='submit' name='import_submit' value='Import "
              "Another' />\n</div>\n</form>\n");
}
