/*
 * Calls the list editor's actions and its form parser directly, on lists described by short
 * strings, and checks the entries, the selection and the messages left behind. EditorList numbers
 * the entries once before an action; since those numbers move with the entries, OldNumbers shows
 * afterwards what moved and what is gone. Requests are passed in through the globals gCgiEnv and
 * gCgiPost, so EditorRequest has to run before the action it is meant for. The tests of the entry
 * form need only the post and go through EntryFormErrors.
 */
#include "pages/lists/EditACLActions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cpBuffer.h"
#include "base/cpNumberArray.h"
#include "base/cpStringArray.h"
#include "records/AppList.h"
#include "records/ListEdit.h"
#include "records/ListLog.h"
#include "records/LoginState.h"
#include "tests/acl/ACLTestUtil.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

// A list of rules ("R") and Except entries ("e"), numbered; each entry's
// number is its position before any action.
AppList EditorList(const std::string& shape) {
  AppList list;
  for (char kind : shape) {
    // Only 'e' makes an Except entry; any other character gives a permit rule.
    ACLEntry entry = Rule(kind == 'e' ? ACLExcept : ACLPermit, 6, "10.0.0.1", 32, "0.0.0.0", 0);
    Add(list, entry);
  }
  // Numbers count from 0 and are given once the list is complete, so they equal the positions that
  // the tests post and select.
  list.NumberList();
  return list;
}

// The entries' numbers from before the action, in list order.
std::string OldNumbers(const AppList& list) {
  // Reads the stored numbers without renumbering. "0 3 1 2 4" therefore means that the entry once
  // at position 3 now stands at position 1.
  std::string text;
  for (const ACLEntry* e = list.GetList(); e != nullptr; e = e->Next()) {
    text += (text.empty() ? "" : " ") + std::to_string(e->mEntryNumber);
  }
  return text;
}

cpNumberArray NumbersOf(std::initializer_list<int> numbers) {
  cpNumberArray array;
  for (int n : numbers) array.Push(n);
  return array;
}

std::string SelectionText(const cpNumberArray& selection) {
  std::string text;
  selection.Join(text, ",");
  return text;
}

// The process's request, which EditorRequest fills.
Request& Cgi() {
  // Created on the first call and then shared by the tests of this process; what changes between
  // cases is the content of the globals.
  static Request request = CgiRequest();
  return request;
}

// The request items of an editor request without running a page.
void EditorRequest(const std::string& query, const std::string& post) {
  cpStringArray environment;
  environment.PushCopy(("QUERY_STRING=page=editacl&" + query).c_str());
  // The method follows from the post: an empty one makes the request a GET. The delete test relies
  // on this for its followed link.
  environment.PushCopy(post.empty() ? "REQUEST_METHOD=GET" : "REQUEST_METHOD=POST");
  gCgiEnv.Parse(environment);
  // Parsed even when empty, since gCgiPost is global and would otherwise still hold the items of
  // the previous case.
  gCgiPost.ParseString(post);
  OverrideLogin("tester");
}

TEST(EditACLMoves, RulesMoveAsTheOrderSaysWithTheirExceptions) {
  // The order rewrites the block from its lowest to its highest named position, and entries
  // outside it stay. With 3, 1, 2 the block is 1 to 3, and the selected entry 3 ends at position
  // 1. With 5, 1 the block is 1 to 5: the unnamed 2, 3, 4 come first, then 5 and 1. Exceptions
  // travel with their rule: in RReeR, rule 1 takes 2 and 3 along below rule 4, so the selected
  // entry 2 ends at position 3.
  const struct {
    const char* shape;
    std::vector<int> order;
    std::initializer_list<int> selected;
    const char* after;
    const char* selectedAfter;
  } cases[] = {
      {"RRRRR", {3, 1, 2}, {3}, "0 3 1 2 4", "1"},
      {"RRRRR", {1, 2, 3}, {1, 3}, "0 1 2 3 4", "1,3"},
      // Rules the order does not name go on top of the block, in their order.
      {"RRRRRR", {5, 1}, {1, 5}, "0 2 3 4 5 1", "4,5"},
      {"RReeR", {4, 1}, {2}, "0 4 1 2 3", "3"},
      {"RReeRe", {4, 1}, {1, 4, 5}, "0 4 5 1 2 3", "1,2,3"},
      // A named position without an entry: nothing moves.
      {"RRRRR", {2, 9}, {2}, "0 1 2 3 4", "2"},
      {"RRR", {1}, {}, "0 1 2", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape + std::string(" ") + std::to_string(c.order.front()));
    AppList list = EditorList(c.shape);
    cpNumberArray order;
    for (int n : c.order) order.Push(n);
    cpNumberArray selection = NumbersOf(c.selected);
    MoveEntries(list, &selection, order);
    EXPECT_EQ(c.after, OldNumbers(list));
    // The selection is expected in ascending order: entries 1, 4 and 5 of RReeRe move to positions
    // 3, 1 and 2 and read as 1,2,3.
    EXPECT_EQ(c.selectedAfter, SelectionText(selection));
    // Guards against entries lost or doubled while they are taken out and put back.
    EXPECT_EQ(std::string(c.shape).size(), list.CountList());
  }
}

TEST(EditACLMoves, PostedOrdersAreReadStrictly) {
  // Changed and refused are separate because an order can be neither: the order already in place
  // and an empty one are accepted and leave the list untouched. One bad part, such as 1x, refuses
  // the whole order, so 3 and 2 are not moved either.
  const struct {
    const char* listorder;
    const char* after;
    bool changed;
    bool refused;
  } cases[] = {
      {"3|1|2", "0 3 1 2 4", true, false},
      {"1|2|3", "0 1 2 3 4", false, false},
      {"a||-1", "0 1 2 3 4", false, true},
      {"3|1x|2", "0 1 2 3 4", false, true},
      {"", "0 1 2 3 4", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listorder);
    AppList list = EditorList("RRRRR");
    // The version comes from the list itself, so the check for a stale page passes and only the
    // order decides the outcome.
    EditorRequest("aclid=1", std::string("listorder=") + c.listorder + "&listversion=" + list.ChangeVersion());
    Pages page(CgiRequest(), "", nullptr);
    page.Cancel();
    cpNumberArray selection;
    EXPECT_EQ(!c.refused, ReorderAction(Cgi(), list, &selection, page));
    EXPECT_EQ(c.after, OldNumbers(list));
    EXPECT_EQ(c.changed, list.Dirty());
    // An accepted move has to leave its event pending on the list; -1 is what a list without one
    // reports.
    EXPECT_EQ(c.changed ? kEventEntriesMoved : -1, list.PendingEvent());
    EXPECT_EQ(c.refused, !page.GetErrorMsg().empty());
  }
}

// Positions posted from a page drawn before the list last changed name other
// entries now: nothing is moved or deleted.
TEST(EditACLMoves, AStalePageChangesNothing) {
  AppList list = EditorList("RRRRR");
  // The version must be taken before the event below, which changes it. That event leaves the
  // entries in place, so their old numbers can still be compared.
  const std::string shown = list.ChangeVersion();
  list.Event(kEventEntriesAdded, "");
  const std::string current = list.ChangeVersion();
  EXPECT_NE(shown, current);
  const struct {
    const char* query;
    const char* post;
  } requests[] = {{"action=deleteentry&entry=1", ""}, {"aclid=1", "listorder=2|1&"}};
  for (const auto& request : requests) {
    SCOPED_TRACE(request.query);
    EditorRequest(request.query, request.post + ("listversion=" + shown));
    Pages page(CgiRequest(), "", nullptr);
    page.Cancel();
    cpNumberArray selection;
    // Both actions run for both requests. The one that is not asked for must stay silent, or the
    // refusal would appear twice.
    ReorderAction(Cgi(), list, &selection, page);
    DeleteEntryAction(Cgi(), list, &selection, page, gCgiEnv.GetGetItem("action", ""));
    EXPECT_EQ("0 1 2 3 4", OldNumbers(list));
    const std::string shownErrors = page.GetErrorMsg();
    EXPECT_NE(std::string::npos, shownErrors.find("has changed since this page was shown")) << shownErrors;
    // The first and last find agree only if the text occurs once; the check above has already
    // ruled out that both found nothing.
    EXPECT_EQ(shownErrors.find("has changed"), shownErrors.rfind("has changed")) << "one refusal per request";
  }
}

TEST(EditACLDelete, ARuleTakesItsExceptionsAndTheSelectionFollows) {
  // In RRRRReeRRR the entries 5 and 6 are exceptions of rule 4. Deleting 4 removes all three, so
  // of the selection 0, 4, 5, 9 the first stays, 4 and 5 drop out and 9 becomes 6. Deleting
  // exception 5 alone leaves its rule, and 9 becomes 8. Entry 10 is one past the last position and
  // 4x is no number, so both change nothing.
  const struct {
    const char* query;
    const char* method;
    const char* after;
    const char* selectedAfter;
  } cases[] = {
      {"action=deleteentry&entry=4", "POST", "0 1 2 3 7 8 9", "0,6"},
      {"action=deleteentry&entry=5", "POST", "0 1 2 3 4 6 7 8 9", "0,4,8"},
      // Only a post deletes; a followed link changes nothing.
      {"action=deleteentry&entry=4", "GET", "0 1 2 3 4 5 6 7 8 9", "0,4,5,9"},
      {"action=deleteentry&entry=10", "POST", "0 1 2 3 4 5 6 7 8 9", "0,4,5,9"},
      {"action=deleteentry&entry=4x", "POST", "0 1 2 3 4 5 6 7 8 9", "0,4,5,9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " " + c.method);
    AppList list = EditorList("RRRRReeRRR");
    cpNumberArray selection = NumbersOf({0, 4, 5, 9});
    // The GET case gets an empty post, from which EditorRequest derives the method.
    const std::string post = std::string(c.method) == "POST" ? "listversion=" + list.ChangeVersion() : "";
    EditorRequest(c.query, post);
    Pages page(CgiRequest(), "", nullptr);
    page.Cancel();
    DeleteEntryAction(Cgi(), list, &selection, page, gCgiEnv.GetGetItem("action", ""));
    EXPECT_EQ(c.after, OldNumbers(list));
    EXPECT_EQ(c.selectedAfter, SelectionText(selection));
  }
}

TEST(EditACLSelection, InsertsShiftTheSelectionFromTheirPosition) {
  // Positions at or after the insert move up by one: an insert at 2 turns 0, 2, 3 into 0, 3, 4.
  // With -1 nothing shifts.
  const struct {
    int position;
    const char* after;
  } cases[] = {{2, "0,3,4"}, {0, "1,3,4"}, {-1, "0,2,3"}, {3, "0,2,4"}};
  for (const auto& c : cases) {
    cpNumberArray selection = NumbersOf({0, 2, 3});
    ShiftSelection(&selection, c.position);
    EXPECT_EQ(c.after, SelectionText(selection)) << c.position;
  }
  // A caller may have no selection; the test passes if the call returns.
  ShiftSelection(nullptr, 0);
}

TEST(EditACLForm, ExceptionsBelongToTheRuleAboveThem) {
  // Entry 3 is the second exception in a row, so the search has to pass over entry 2 to reach rule
  // 1. A rule is its own parent, and an exception with no rule above it has none.
  AppList list = EditorList("RReeR");
  EXPECT_EQ(list.GetEntry(1), ExceptParent(*list.GetEntry(3)));
  EXPECT_EQ(list.GetEntry(4), ExceptParent(*list.GetEntry(4)));
  AppList orphans = EditorList("eR");
  EXPECT_EQ(nullptr, ExceptParent(*orphans.GetEntry(0)));
}

// Fills the entry from the posted body and copies the messages into strings, which lets a test
// compare all of them, in order, with one EXPECT_EQ.
std::vector<std::string> EntryFormErrors(ACLEntry& entry, const std::string& body) {
  gCgiPost.ParseString(body);
  const cpStringArray errors = ParseEntryForm(Cgi(), entry).Messages();
  std::vector<std::string> texts;
  for (uint32_t i = 0; i < errors.size(); ++i) texts.push_back(errors.Get(i));
  return texts;
}

const char kCommentOnlyRefusal[] =
    "Comment Only is ticked while rule fields are filled: untick it to save a rule, or clear the addresses, ports, "
    "options and expiry to save a remark; nothing was saved.";

TEST(EditACLForm, PostedEntriesAreReadOrRefusedWithTheirMessages) {
  // The rules an exception may be opened below: icmp, udp.
  AppList list;
  // Position 0 is the icmp rule and position 1 the udp rule; the cases name them by these numbers
  // in their first field.
  Add(list, Rule(ACLPermit, 1, "10.0.0.0", 8, "0.0.0.0", 0));
  Add(list, Rule(ACLPermit, 17, "10.0.0.0", 8, "0.0.0.0", 0));
  const struct {
    int below;  // the entry the form was opened from, -1 for none
    // A form can earn several messages, expected in the order the parser gives them: the bad
    // protocol comes before the bad source address. An empty list of errors means that the form is
    // accepted.
    std::string post;
    std::vector<std::string> errors;
  } cases[] = {
      {-1, "mAccess=1&mProto=6&mCustSourceAddr=10.0.0.0/8&mCustTargetPort=80", {}},
      {0, "mAccess=3&mCustSourcePort=80", {"Cannot apply 'Except' to port field, previous entry in list is not TCP ok UDP."}},
      {0, "mAccess=3&mCustTargetPort=80", {"Cannot apply 'Except' to port field, previous entry in list is not TCP or UDP."}},
      {1, "mAccess=3&mCustSourcePort=80", {}},
      {-1, "mAccess=3&mCustSourcePort=80", {"Could not add exception"}},
      {1, "mAccess=3&mCustSourceAddr=any&mCustTargetAddr=any&mCustSourcePort=any&mCustTargetPort=any",
       {"Must specify a service or network for an exception rule"}},
      {-1, "mExpirationDate=2024-09-21&mExpirationTime=3:00", {}},
      {-1, "mExpirationDate=9/21/24&mExpirationTime=3:00", {"Unable to process Expiration Date: 9/21/24"}},
      {-1, "mExpirationDate=2024-02-31&mExpirationTime=soon", {"Unable to process Expiration: 02/31/2024 soon"}},
      {-1, "mCustSourceAddr=10.0.0.300&mProto=tcp", {"Unable to process Protocol: tcp",
                                                     "Unable to process Source Address and Mask: 10.0.0.300"}},
      {-1, "mProto=6&mCustTargetPort=80-", {"Unable to process Destination Port: 80-"}},
      {-1, "mProto=6&mCustTargetPort=70000", {"Unable to process Destination Port: 70000 (ports run from 0 to 65535)"}},
      {-1, "mProto=17&mCustSourcePort=200-100",
       {"Unable to process Source Port: 200-100 (a range is given from its low port to its high port)"}},
      {-1, "mProto=6&mCustTargetPort=0-65535", {}},
      // A code under any type would be stored as any code.
      {-1, "mProto=1&mICMPType=65535&mICMPCode=3",
       {"Unable to process ICMP Code: 3 (a code is given only with its ICMP type)"}},
      {-1, "mProto=58&mICMPType=65535&mICMPCode=0",
       {"Unable to process ICMP Code: 0 (a code is given only with its ICMP type)"}},
      {-1, "mProto=1&mICMPType=65535&mICMPCode=65535", {}},
      {-1, "mProto=1&mICMPType=3&mICMPCode=65535", {}},
      {-1, "mProto=6&mICMPType=65535&mICMPCode=3", {}},
      // A remark holds its description alone: any rule field filled beside
      // Comment Only is refused, never stored as an empty remark.
      {-1, "mCommentOnly=on&mName=web+servers", {}},
      {-1, "mCommentOnly=on&mName=x&mAccess=1&mProto=0&mSourceAddr=-1&mCustSourceAddr=", {}},
      {-1, "mCommentOnly=on&mName=x&mProto=6&mCustTargetPort=80", {kCommentOnlyRefusal}},
      {-1, "mCommentOnly=on&mName=x&mCustSourceAddr=10.0.0.0/8", {kCommentOnlyRefusal}},
      {-1, "mCommentOnly=on&mName=x&mTargetAddr=4", {kCommentOnlyRefusal}},
      {-1, "mCommentOnly=on&mName=x&mLog=on", {kCommentOnlyRefusal}},
      {-1, "mName=" + std::string(144, 'n'), {"The notes of an entry is longer than 143 bytes"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.post);
    ACLEntry entry;
    // The parser looks at the entry above to judge an exception, so the link is set by hand
    // without adding the entry to the list. It is taken back right after the call, before the
    // entry goes out of scope.
    entry.mPrev = c.below >= 0 ? list.GetEntry(c.below) : nullptr;
    std::vector<std::string> errors = EntryFormErrors(entry, c.post);
    entry.mPrev = nullptr;
    // For the notes that are too long, 144 bytes against a limit of 143, only the number in the
    // message is compared, not its wording. The test for an empty list comes first because back()
    // needs an element.
    if (!c.errors.empty() && c.errors.back().rfind("The notes", 0) == 0) {
      ASSERT_EQ(1u, errors.size());
      EXPECT_NE(std::string::npos, errors[0].find("143")) << errors[0];
      continue;
    }
    EXPECT_EQ(c.errors, errors);
  }
}

TEST(EditACLForm, FieldsBecomeTheEntry) {
  ACLEntry entry;
  ASSERT_EQ(std::vector<std::string>{},
            EntryFormErrors(entry, "mAccess=1&mProto=262&mCustSourceAddr=10.0.0.0/8&mCustTargetPort=80&mLog=on"
                                   "&mTCPEstablished=on&mName=web&mExpirationDate=2024-09-21&mExpirationTime=3:00"));
  EXPECT_EQ(ACLDeny, entry.Access());
  // The posted 262 comes out as 6, which is 262 modulo 256.
  EXPECT_EQ(6, entry.mProtocol);
  // Prefix lengths count within 128 bits, where an IPv4 address fills the last 32: 96 + 8 = 104.
  EXPECT_EQ(104, entry.mSourceCIDR);
  // A single port is kept as a range whose two ends are equal.
  EXPECT_EQ(80, entry.mTargetPort1);
  EXPECT_EQ(80, entry.mTargetPort2);
  EXPECT_EQ(65535, entry.mICMPType);
  EXPECT_TRUE(entry.mLog);
  EXPECT_TRUE(entry.mTCPEstablished);
  // The count box is not among the posted items, and a box that is not posted reads as off.
  EXPECT_FALSE(entry.mCount);
  EXPECT_STREQ("web", entry.Notes());
  // 2024-09-21 is day 19987 since 1970: 19987 * 86400 + 3 * 3600 = 1726887600.
  EXPECT_EQ(1726887600u, entry.Expiration());  // the tests run in UTC

  // Ports are read only for TCP and UDP, ICMP type and code only for ICMP.
  ACLEntry icmp;
  ASSERT_EQ(std::vector<std::string>{}, EntryFormErrors(icmp, "mProto=1&mCustTargetPort=80&mICMPType=8&mICMPCode=0"));
  // The target ports span 0 to 65535, so the posted 80 left no trace in the icmp entry.
  EXPECT_EQ(65535, icmp.mTargetPort2);
  EXPECT_EQ(0, icmp.mTargetPort1);
  EXPECT_EQ(8, icmp.mICMPType);
  EXPECT_EQ(0, icmp.mICMPCode);
}

// A remark is stored with its description alone: what the form accepts
// for it must be what the store keeps, and what it cannot keep is refused.
TEST(EditACLForm, ARemarkIsAcceptedOnlyAsItIsStored) {
  // An expiry, even a time without a date, is refused, since a remark would lose it. Menu choices
  // such as the protocol are accepted, because a browser posts them whether or not the user
  // touched them.
  const struct {
    std::string post;
    bool refused;
  } cases[] = {
      // The form as the page's script posts it: the expiry stays enabled.
      {"mCommentOnly=on&mName=x&mExpirationDate=2030-01-02&mExpirationTime=10:00", true},
      {"mCommentOnly=on&mName=x&mExpirationTime=10:00", true},
      // Without the script, the menus post their choice: an edited deny rule.
      {"mCommentOnly=on&mName=x&mAccess=2&mProto=6", false},
      {"mCommentOnly=on&mName=x&mAccess=0&mProto=1&mICMPType=8&mICMPCode=0", false},
      {"mCommentOnly=on&mName=x&mAccess=1&mProto=17&mSourceAddr=-1&mTargetPort=-1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.post);
    ACLEntry entry;
    const std::vector<std::string> errors = EntryFormErrors(entry, c.post);
    if (c.refused) {
      EXPECT_EQ(std::vector<std::string>{kCommentOnlyRefusal}, errors);
      // A refused form has no entry to store, so the round trip below is left out.
      continue;
    }
    ASSERT_EQ(std::vector<std::string>{}, errors);
    cpBuffer bytes;
    // Packing and unpacking stand in for the store, so the second entry holds what a saved remark
    // would keep.
    ASSERT_TRUE(entry.ToBuffer(bytes));
    ACLEntry stored;
    ASSERT_TRUE(stored.FromBuffer(bytes));
    EXPECT_TRUE(stored.CommentOnly());
    EXPECT_STREQ("x", stored.Notes());
    // The fields are compared with the parsed entry rather than with constants. A menu choice that
    // the parser left in the entry but the packed form dropped, say protocol 6, would show up as a
    // difference here.
    EXPECT_EQ(stored.Access(), entry.Access());
    EXPECT_EQ(stored.mProtocol, entry.mProtocol);
    EXPECT_EQ(stored.mICMPType, entry.mICMPType);
    EXPECT_EQ(stored.mICMPCode, entry.mICMPCode);
    EXPECT_EQ(stored.Expiration(), entry.Expiration());
  }
}

}  // namespace
