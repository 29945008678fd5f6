#include "import/NetImporter.h"

#include "acl/ACLListCSV.h"
#include "base/cpBuffer.h"
#include "base/cpLog.h"
#include "base/cpStringArray.h"
#include "base/cpsStrings.h"
#include "records/AppList.h"
#include "records/ListLog.h"
#include "records/ListLookup.h"
#include "records/ListStorage.h"

namespace {

std::string JoinLines(const cpStringArray &lines) {
  std::string joined;
  for (uint32_t i = 0; i < lines.size(); ++i) {
    if (i > 0)
      joined += '\n';
    joined += lines.Get(i);
  }
  return joined;
}

} // namespace

bool NetImporter::ImportNetwork(int &id, const std::string &name,
                                const cpBuffer &text) {
  cpLog(7, "ImportNetwork %s ", name.c_str());
  std::string content(text.c_str(), text.length());
  cpsFixExtraCarriageReturns(content);
  cpStringArray lines;
  lines.AddSplitLines(content);
  cpDebug("got list");

  AppList converted;
  converted.SetComment(name);
  cpStringArray messages;
  bool ok = ConvertCSVToNetwork(converted, messages, lines);
  if (converted.CountList() == 0) {
    ok = false;
    mMesg = "No Network Definitions Found";
  }
  std::string joined = JoinLines(messages);
  bool found = false;
  if (!ok) {
    cpDebug("ConvertCSVToNetwork failed");
  } else {
    // Only a stored list of type Network is replaced: a list of another type
    // that bears the name keeps its entries and type, and the file becomes a
    // network list of its own.
    int stored = 0;
    AppList list;
    found = LookupNetwork(stored, name).IsOk() && stored > 0 &&
            list.LoadSimple(stored, false).IsOk();
    if (found)
      cpDebug("existing list");
    list.clear();
    list.PushCopy(converted);
    mMesg += "\n" + joined;
    list.SetID(found ? stored : 0);
    list.SetComment(name);
    cpDebug("gotlist SaveNetwork %s", list.GetComment());
    list.SetListType(ACLListNetwork);
    if (SaveACL(list, kEventImport, "").IsOk())
      id = static_cast<int>(list.ID());
    else
      ok = false;
  }
  if (ok) {
    cpDebug("import success");
    (found ? mModified : mCreated) = name;
  } else {
    cpDebug("import fail");
    mFailed = name;
  }
  return ok;
}
