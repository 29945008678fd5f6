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
#include "records/ListText.h"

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

  // A name the list cannot hold whole would be stored cut, and the next
  // import under it would find no list of that name and make another.
  const Result fits = CheckListText(ListText::kListName, name);
  AppList converted;
  converted.SetComment(name);
  cpStringArray messages;
  bool ok = fits.IsOk() && ConvertCSVToNetwork(converted, messages, lines);
  std::string joined = JoinLines(messages);
  if (!fits.IsOk()) {
    mMesg = fits.Message();
  } else if (!ok && !joined.empty()) {
    mMesg = joined;  // the row that refused the file
  } else if (converted.CountList() == 0) {
    ok = false;
    mMesg = "No Network Definitions Found";
  }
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
