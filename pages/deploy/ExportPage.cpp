/*
 * Sends one stored list as a download, in the format chosen by the page name: CSV, XML, or the
 * native form as binary or text. The list and everything it refers to are loaded and checked
 * before the first download header, because a failure up to that point is answered with an
 * ordinary page instead. The native export then unrolls the loaded list in place, while the CSV
 * and XML converters are handed it as loaded.
 */
#include "pages/deploy/ExportPage.h"

#include <cstdio>
#include <string>
#include <vector>

#include "acl/ACLEntry.h"
#include "acl/ACLListCSV.h"
#include "acl/ACLUnroll.h"
#include "acl/AclXml.h"
#include "base/cpLog.h"
#include "base/cpStringArray.h"
#include "base/cpsNumbers.h"
#include "db/DBSession.h"
#include "records/AppList.h"
#include "records/ListLookup.h"
#include "web/CgiEnv.h"
#include "web/CgiPage.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

// The first object or sub-list that an entry of the list, or of a sub-list
// it holds, names and the list does not hold (it could not be loaded: a
// deleted list whose references are not dropped yet), as "the network
// object 12"; empty when the list holds them all. Every format would show
// such a list other than it is stored: the unrolled ones leave the rule out,
// XML names an object it does not carry.
std::string MissingDependent(AppList& root) {
  std::vector<ACLList*> walked = {&root};
  // All lookups below are made in the root, also for entries of a sub-list, so the root has to
  // hold the objects of its sub-lists too.
  for (uint32_t i = 0; i < root.Sublists().size(); ++i) walked.push_back(static_cast<ACLList*>(root.Sublists().Get(i)));
  for (ACLList* list : walked) {
    for (const ACLEntry* e = list->GetList(); e != nullptr; e = e->Next()) {
      if (!e->UsesDependent()) continue;
      // One row for each kind of reference an entry can make, with the lookup that finds it. An
      // entry naming the root as its sub-list is passed over, as the root is not looked for among
      // its own sub-lists.
      const struct {
        bool present;
        unsigned int id;
        ACLList* (ACLList::*find)(unsigned int, bool);
        const char* what;
      } refs[] = {{e->mHasSublist && e->mSublistID != root.GetID(), e->mSublistID, &ACLList::GetSublistByID,
                   "sub-list"},
                  {e->mSourceIsNetwork, e->mSourceNetworkID, &ACLList::GetNetworkByID, "network object"},
                  {e->mTargetIsNetwork, e->mTargetNetworkID, &ACLList::GetNetworkByID, "network object"},
                  {e->mSourceIsService, e->mSourceServiceID, &ACLList::GetServiceByID, "service object"},
                  {e->mTargetIsService, e->mTargetServiceID, &ACLList::GetServiceByID, "service object"}};
      for (const auto& ref : refs) {
        if (ref.present && (root.*ref.find)(ref.id, false) == nullptr)
          return std::string("the ") + ref.what + " " + std::to_string(ref.id);
      }
    }
  }
  return "";
}

void WriteBody(const std::string& body) {
  // Writes by size, so a null byte in the text would not cut it short.
  fwrite(body.data(), 1, body.size(), stdout);
  fflush(stdout);
}

void ExportNative(AppList& list, bool binary) {
  cpLog(7, "Export native");
  if (binary) {
    CgiPage::PrintHttpHeader("application/octet-stream", "Content-Disposition: attachment; filename=exported.acl\n");
  } else {
    CgiPage::PrintHttpHeader("text/plain", "Content-Disposition: attachment; filename=exported.txt\n");
  }
  // Sub-lists go first, so that network and service objects named by the rules they bring in are
  // there for the next two calls.
  UnrollSublists(list, false);
  UnrollNetworks(list, false, false);
  UnrollServices(list, false, false, false);
  if (binary) {
    // Pushes the header out before the list's own bytes are written.
    fflush(stdout);
    list.WriteToFile(stdout, 710);
    fflush(stdout);
    return;
  }
  cpStringArray lines;
  list.PrintList(lines);
  std::string text;
  for (uint32_t i = 0; i < lines.size(); ++i) text += std::string(lines.Get(i)) + "\r\n";
  WriteBody(text);
}

}  // namespace

void ExportPage(Request& request) {
  cpLog(7, "Export");
  const int id = request.Env().GetGetItem("aclid", -1);
  const bool binary = cpsStringToBool(request.Env().GetGetItem("bin", "yes"));
  // A name other than exportcsv and exportxml gives the native form, and only that form looks at
  // "bin", which is binary unless the request says otherwise.
  const std::string format = request.Env().GetGetItem("page", "exportpage");
  AppList list;
  // An absent aclid reads as -1 and is refused without trying a load.
  Result loaded = id == -1 ? Result::NotFound("") : list.LoadNormal(id);
  if (!loaded.IsOk()) {
    Pages page(request, "", nullptr);
    page.Err("Cannot load list " + std::to_string(id) + " " + loaded.Message());
    return;
  }
  // Has to come before MissingDependent, which judges the list by what was loaded here.
  LoadACLDependents(list, nullptr);
  const std::string missing = MissingDependent(list);
  if (!missing.empty()) {
    Pages page(request, "", nullptr);
    page.Err("unable to load acl dependents for list " + std::to_string(id) + " " + missing +
             " could not be loaded; nothing was exported.");
    return;
  }
  if (format == "exportcsv") {
    cpLog(7, "Export CSV");
    CgiPage::PrintHttpHeader("text/csv", "Content-Disposition: attachment; filename=exported.csv\n");
    std::string text;
    ConvertACLToCSV(text, list);
    WriteBody(text);
  } else if (format == "exportxml") {
    CgiPage::PrintHttpHeader("text/xml", "Content-Disposition: attachment; filename=exported.xml\n");
    cpLog(7, "Export XML");
    AclXml xml;
    std::string text;
    WriteBody(xml.Write(text, list, -1, 0) ? text : "Error converting ACL to XML");
  } else {
    ExportNative(list, binary);
  }
}
