/*
 * Answers a request to compare two versions of stored lists. Run reads the parameters into one
 * Side each for before and after, turns a revision into a history event id, loads both lists, and
 * writes each with the change codes Compare2 found. Revisions must be resolved before Load, which
 * looks only at historyId. Every failure returns before anything is added to the response.
 */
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
#include "soap/ListOperations.h"
#include "soap/WebServiceSession.h"

namespace {

// One side of the comparison as the request names it.
struct Side {
  const char* name;  // "Before" or "After"
  int listId = -1;
  // 0 means the current version. Run fills this in when the request gave a revision instead.
  int historyId = 0;
  // 0 means none was asked for. Read drops the sign, so -3 becomes 3; INT_MIN is first raised to
  // -INT_MAX, since its absolute value does not fit an int.
  int revision = 0;

  explicit Side(const char* sideName) : name(sideName) {}

  // A value that is no 32-bit number is kept in failure.
  bool Read(Result& failure, const std::string& element, DOMElement* e) {
    const std::string prefix = std::string("ACL") + name;
    if (element == prefix + "ID") {
      KeepFailure(failure, WSDLBuilder::IntValue(e, listId));
    } else if (element == prefix + "HistoryID") {
      KeepFailure(failure, WSDLBuilder::IntValue(e, historyId));
    } else if (element == prefix + "Revision") {
      // A revision counts back from the newest whatever its sign.
      if (KeepFailure(failure, WSDLBuilder::IntValue(e, revision))) revision = std::abs(std::max(revision, -INT_MAX));
    } else {
      return false;
    }
    // A bad number still counts as read: the element is known, and failure holds the reason.
    return true;
  }

  Result CheckOne() const {
    // Zero counts as not given, so a revision of 0 beside a history id passes.
    if (revision == 0 || historyId == 0) return Result::Ok();
    return Result::Refused(std::string("Please specify only one of ACL") + name + "Revision and ACL" + name +
                           "HistoryID");
  }

  Result Load(AppList& list) const {
    if (historyId == 0) {
      return ListLoadAnswer(list.Load(listId), std::string(name) + " ACL not found");
    }
    if (LoadLogACL(list, listId, historyId).IsOk()) return Result::Ok();
    return Result::NotFound(std::string("Couldn't load ") + name + " ACL revision");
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
  // Asks for a single row at offset revision - 1: revision 1 skips none and gives the newest
  // event, revision 3 skips two. The revision must be at least 1, as 0 would wrap to a huge
  // offset.
  if (!LoadFilteredListLogTable(rows, listId, "", 0, 0, "", false, 1, static_cast<unsigned>(revision - 1)).IsOk() ||
      rows.Height() == 0)
    return false;
  logId = atoi(rows.Get(0, 0));
  return true;
}

Result CompareList::Run(Request&, WSDLBuilder& b, DOMElement* out, DOMElement* in) {
  Side before("Before"), after("After");
  Result failure;
  WSDLBuilder::ForEachParameter(in, [&](const std::string& name, DOMElement* e) {
    if (!before.Read(failure, name, e) && !after.Read(failure, name, e) && !WSDLLogin::IsLoginNode(name)) {
      KeepFailure(failure, WSDLBuilder::Unexpected(name));
    }
  });
  if (!failure.IsOk()) return failure;
  if (!KeepFailure(failure, before.CheckOne()) || !KeepFailure(failure, after.CheckOne())) return failure;
  // Pointers are used so that the id found lands in before or after itself, where Load reads it.
  for (Side* side : {&before, &after}) {
    if (side->revision != 0 && !RevisionToLogID(side->historyId, side->listId, side->revision)) {
      return Result::NotFound(std::string("Could not find ACL") + side->name + "Revision");
    }
  }
  AppList first, second;
  if (!KeepFailure(failure, before.Load(first)) || !KeepFailure(failure, after.Load(second))) return failure;
  cpStringTable ranges;
  cpNumberArray firstCodes, secondCodes, previous;
  Compare2(first, ranges, firstCodes, secondCodes, previous, second);
  AclXml xml;
  xml.SetCompareNotes(firstCodes);
  xml.Write(b, b.AddElem(out, "BeforeListData", ""), first, -1, 0);
  // One writer serves both lists, so the codes of the first must be replaced here. The previous
  // indexes are set only now, after the Before list is written.
  xml.SetCompareNotes(secondCodes);
  xml.SetComparePreviousIndexes(previous);
  xml.Write(b, b.AddElem(out, "AfterListData", ""), second, -1, 0);
  return Result::Ok();
}
