#include "pages/deploy/ExportPage.h"

#include <cstdio>
#include <string>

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

void WriteBody(const std::string& body) {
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
  UnrollSublists(list, false);
  UnrollNetworks(list, false, false);
  UnrollServices(list, false, false, false);
  if (binary) {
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
  const std::string format = request.Env().GetGetItem("page", "exportpage");
  AppList list;
  Result loaded = id == -1 ? Result::NotFound("") : list.LoadNormal(id);
  if (!loaded.IsOk()) {
    Pages page(request, "", nullptr);
    page.Err("Cannot load list " + std::to_string(id) + " " + loaded.Message());
    return;
  }
  LoadACLDependents(list, nullptr);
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
