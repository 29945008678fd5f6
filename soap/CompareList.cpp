#include "soap/CompareList.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "acl/ACLCompare.h"
#include "acl/AclXml.h"
#include "base/cpNumberArray.h"
#include "base/cpStringTable.h"
#include "records/AppList.h"
#include "records/ListLog.h"
#include "records/ListRebuild.h"
#include "soap/WebServiceSession.h"

namespace {

// One side of the comparison as the request names it.
struct Side {
  const char* name;  // "Before" or "After"
  int listId = -1;
  int historyId = 0;
  int revision = 0;

  explicit Side(const char* sideName) : name(sideName) {}

  // A value that is no 32-bit number sets the fault.
  bool Read(WSDLBuilder& b, const std::string& element, DOMElement* e) {
    const std::string prefix = std::string("ACL") + name;
    if (element == prefix + "ID") {
      b.IntValue(e, listId);
    } else if (element == prefix + "HistoryID") {
      b.IntValue(e, historyId);
    } else if (element == prefix + "Revision") {
      // A revision counts back from the newest whatever its sign.
      if (b.IntValue(e, revision)) revision = std::abs(std::max(revision, -INT_MAX));
    } else {
      return false;
    }
    return true;
  }

  bool CheckOne(WSDLBuilder& b) const {
    if (revision == 0 || historyId == 0) return true;
    b.ClientErr(std::string("Please specify only one of ACL") + name + "Revision and ACL" + name + "HistoryID");
    return false;
  }

  bool Load(WSDLBuilder& b, AppList& list) const {
    if (historyId == 0) {
      if (list.Load(listId)) return true;
      b.ClientErr(std::string(name) + " ACL not found");
      return false;
    }
    if (LoadLogACL(list, listId, historyId)) return true;
    b.ClientErr(std::string("Couldn't load ") + name + " ACL revision");
    return false;
  }
};

}  // namespace

void CompareList::InType(WSDLBuilder& b, DOMElement* complexType) {
  WSDLLogin::AuthVars(b, b.Sequence(complexType));
  for (const char* side : {"Before", "After"}) {
    const std::string prefix = std::string("ACL") + side;
    b.AddInt(prefix + "ID", 1, 1);
    b.AddInt(prefix + "HistoryID", 0, 1);
    b.AddInt(prefix + "Revision", 0, 1);
  }
}

void CompareList::OutType(WSDLBuilder& b, DOMElement* complexType) {
  DOMElement* sequence = b.Sequence(complexType);
  for (const char* name : {"BeforeListData", "AfterListData"}) {
    b.AddElem(sequence, "s:element", WSDLBuilder::kSchemaNs);
    b.SetAttributes(name, "tns:access-control-list", 1, 1);
  }
}

bool CompareList::RevisionToLogID(int& logId, int listId, int revision) {
  cpStringTable rows;
  if (!LoadFilteredListLogTable(rows, listId, "", 0, 0, "", false, 1, static_cast<unsigned>(revision - 1)) ||
      rows.Height() == 0)
    return false;
  logId = atoi(rows.Get(0, 0));
  return true;
}

bool CompareList::Run(WSDLBuilder& b, DOMElement* out, DOMElement* in) {
  Side before("Before"), after("After");
  WSDLBuilder::ForEachParameter(in, [&](const std::string& name, DOMElement* e) {
    if (!before.Read(b, name, e) && !after.Read(b, name, e) && !WSDLLogin::IsLoginNode(name)) b.Unexpected(name);
  });
  if (b.HasErr()) return false;
  if (!before.CheckOne(b) || !after.CheckOne(b)) return false;
  for (Side* side : {&before, &after}) {
    if (side->revision != 0 && !RevisionToLogID(side->historyId, side->listId, side->revision)) {
      b.ClientErr(std::string("Could not find ACL") + side->name + "Revision");
      return false;
    }
  }
  AppList first, second;
  if (!before.Load(b, first) || !after.Load(b, second)) return false;
  cpStringTable ranges;
  cpNumberArray firstCodes, secondCodes, previous;
  Compare2(first, ranges, firstCodes, secondCodes, previous, second);
  AclXml xml;
  xml.SetCompareNotes(firstCodes);
  xml.Write(b, b.AddElem(out, "BeforeListData", ""), first, -1, 0);
  xml.SetCompareNotes(secondCodes);
  xml.SetComparePreviousIndexes(previous);
  xml.Write(b, b.AddElem(out, "AfterListData", ""), second, -1, 0);
  return true;
}
