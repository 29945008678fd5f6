#include "pages/import/EditTracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/RunTime.h"
#include "tests/pages/import/ImportPagesTest.h"

namespace {

const char kDenied[] = "Administratively denied: Please contact your System Administrator.";
const char kNoRemote[] = "Please enter a device filter/access-list name in the &#39;Name of ACL on Device&#39; field";

class EditTrackerTest : public ImportPageRequests {
 protected:
  static std::string Edit(const std::string& query, const std::string& post) {
    return Open("edittracker", query, post);
  }
  // Every tracker as id|device|stored list name|device list name.
  static std::string Stored() {
    return Query(
        "SELECT coalesce(string_agg(t.id||'|'||t.mDevice||'|'||l.mName||'|'||t.mRemoteList, ';' "
        "ORDER BY t.id), '') FROM trackers t JOIN lists l ON l.id = t.mList");
  }
  // A stored tracker of edge's list "edge_'a'" into the list "copy <a>"; its id.
  static std::string AddTracker() {
    Query("INSERT INTO lists (id, mName) VALUES (900201, 'copy <a>')");
    Query("INSERT INTO trackers (id, mDevice, mList, mRemoteList) VALUES (900301, 900003, 900201, 'edge_''a''')");
    return "900301";
  }
  static std::string ListPrompt() {
    std::string text =
        "Please enter a name to save the imported access-list to in the &#39;Name of ACL in <!--PRODUCTNAME-->&#39; "
        "field";
    BrandStrings(text);
    return text;
  }
};

// The chooser of the tracker page posts the device without an action: the
// form of a new tracker, which reading alone may see.
TEST_F(EditTrackerTest, ChooserOpensTheNewTrackerForm) {
  Grant({"read device"});
  std::string page = Edit("", Posted("device=900003"));
  EXPECT_EQ(
      "", Missing(page, {"<h1>Add New Change Tracker</h1>", "( edge &#60;1&#62; will be polled every 2 hours )",
                         "action='vantrel?page=edittracker&#38;tracker=-1&#38;device=900003'",
                         "<label for='mListName'>Name of ACL in ",
                         "<input name='mListName' id='mListName' size='30' type='text' "
                         "value='*Enter New ACL Name*'/>",
                         "<input name='mRemoteName' id='mRemoteName' size='30' type='text' value=''/>",
                         "title='Name imported ACL will be saved to' class='showhelp'",
                         "title='Name of the access-list or filter on the device' class='showhelp'",
                         "<div class='helpinfo'>Tracker ACLs are used", "id='savebutton'", "id='cancel'",
                         ">All Trackers</a>", "page=editdevice&#38;device=900003", "src=\"../script/edittracker.js\""}))
      << page;
  EXPECT_EQ(std::string::npos, page.find("id='delete'"));
  // A device in the query wins over a posted one.
  EXPECT_NE(std::string::npos,
            Edit("&device=900004", Posted("device=900003"))
                .find("( a-device-name-of-more-than-thirty-characters will be polled every 30 min )"));
}

// A saved tracker gets a list of its own bearing the typed name; afterwards
// its form links that list and only the device list name can change. Names
// are stored as typed and shown as text.
TEST_F(EditTrackerTest, SaveCreatesTheTrackerAndItsList) {
  Query("INSERT INTO lists (id, mName) VALUES (900200, 'it''s <b>')");
  std::string saved = Edit("&device=900003", Posted("mListName=it%27s+%3Cb%3E&mRemoteName=e%27a&action=Save"));
  EXPECT_NE(std::string::npos, saved.find("url=vantrel?page=editdevice&#38;device=900003\"")) << saved;
  std::string id = Query("SELECT max(id) FROM trackers");
  std::string list = Query("SELECT mList FROM trackers");
  EXPECT_NE("900200", list) << "an existing list of that name is not taken over";
  EXPECT_EQ(id + "|900003|it's <b>|e'a", Stored());

  std::string shown = Edit("&tracker=" + id, "");
  EXPECT_EQ(
      "", Missing(shown, {"<h1>Change Tracker Setup: it&#39;s &#60;b&#62; is tracking e&#39;a</h1>",
                          "<a href='vantrel?page=editacl&#38;aclid=" + list +
                              "&#38;device=900003' title='' >it&#39;s &#60;b&#62;</a>",
                          "id='mRemoteName' size='30' type='text' value='e&#39;a'/>",
                          "action='vantrel?page=edittracker&#38;tracker=" + id + "&#38;device=900003'", "id='delete'"}))
      << shown;
  EXPECT_EQ(std::string::npos, shown.find("id='mListName'"));

  // The stored list stays; a posted list name or device is not taken.
  Edit("&tracker=" + id + "&device=900004", Posted("mListName=other&mRemoteName=edge_b&device=900004&action=save"));
  EXPECT_EQ(id + "|900003|it's <b>|edge_b", Stored());

  // The prompt left in the field is a name like any other.
  Edit("&device=900004", Posted("mListName=*Enter+New+ACL+Name*&mRemoteName=x&action=Save"));
  EXPECT_EQ("1", Query("SELECT count(*) FROM trackers t JOIN lists l ON l.id = t.mList "
                       "WHERE t.mDevice = 900004 AND l.mName = '*Enter New ACL Name*'"));
}

// Empty names are refused with a message each; the form comes back with what
// was posted and nothing is written.
TEST_F(EditTrackerTest, EmptyNamesAreRefused) {
  std::string id = AddTracker();
  const std::string kept = Stored();
  const struct {
    const char* name;
    std::string query;
    std::string post;
    bool remoteMessage;
    bool listMessage;
    std::string shown;
  } cases[] = {
      {"new, both empty", "&device=900003", "mListName=&mRemoteName=", true, true, "<h1>Add New Change Tracker</h1>"},
      {"new, no device list", "&device=900003", "mListName=keep+me&mRemoteName=", true, false,
       "id='mListName' size='30' type='text' value='keep me'/>"},
      {"new, no stored list", "&device=900003", "mRemoteName=edge%3Ca%3E", false, true,
       "id='mRemoteName' size='30' type='text' value='edge&#60;a&#62;'/>"},
      {"stored, device list emptied", "&tracker=" + id, "mRemoteName=&mListName=", true, false,
       "<h1>Change Tracker Setup: copy &#60;a&#62; is tracking </h1>"},
  };
  for (const auto& c : cases) {
    std::string page = Edit(c.query, Posted(c.post + "&action=Save"));
    EXPECT_EQ(c.remoteMessage, page.find(kNoRemote) != std::string::npos) << c.name << "\n" << page;
    EXPECT_EQ(c.listMessage, page.find(ListPrompt()) != std::string::npos) << c.name << "\n" << page;
    EXPECT_EQ("", Missing(page, {c.shown, "<form name='update'"})) << c.name << "\n" << page;
    EXPECT_EQ(kept, Stored()) << c.name;
  }
  EXPECT_EQ("1", Query("SELECT count(*) FROM lists")) << "no list was made for a refused tracker";
  std::string again = Edit("&tracker=" + id, Posted("mRemoteName=&action=Save"));
  EXPECT_NE(std::string::npos, again.find(">copy &#60;a&#62;</a>")) << again;
  EXPECT_NE(std::string::npos, again.find("id='mRemoteName' size='30' type='text' value=''/>"));
}

// A device list name longer than its column (counted in characters, as the
// column counts them) is refused in the page's words before anything is
// written: no list is made for a tracker that is not, and no database error
// shows. One that fits is stored whole.
TEST_F(EditTrackerTest, DeviceListNamesAreKeptWithinTheirColumn) {
  const std::string id = AddTracker();
  std::string fits;  // 256 characters of two bytes each
  for (int i = 0; i < 256; ++i) fits += "%C3%A9";
  const std::string tooLong(257, 'r');
  const struct {
    const char* what;
    std::string query;
    std::string post;
  } refused[] = {
      {"new", "&device=900003", "mListName=keep&mRemoteName=" + tooLong},
      {"stored", "&tracker=" + id, "mRemoteName=" + tooLong},
  };
  const std::string kept = Stored();
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    const std::string page = Edit(c.query, Posted(c.post + "&action=Save"));
    EXPECT_EQ("", Missing(page, {"Name of ACL on Device is longer than 256 characters"})) << page;
    for (const char* leak : {"Insert failed", "Update failed", "character varying"})
      EXPECT_EQ(std::string::npos, page.find(leak)) << leak;
    EXPECT_EQ("", Missing(page, {"id='mRemoteName' size='30' type='text' value='" + tooLong + "'/>"}));
    EXPECT_EQ(kept, Stored());
    EXPECT_EQ("1", Query("SELECT count(*) FROM lists")) << "no list was made for a refused tracker";
  }
  Edit("&tracker=" + id, Posted("mRemoteName=" + fits + "&action=Save"));
  EXPECT_EQ("256", Query("SELECT char_length(mRemoteList) FROM trackers WHERE id = " + id));
}

// The stored list of a new tracker bears the name as typed or is not made:
// a name longer than a list name may be is refused in the page's words, not
// cut short behind a success.
TEST_F(EditTrackerTest, NewListNamesAreStoredWholeOrRefused) {
  std::string fits;  // 127 characters of two bytes each
  for (int i = 0; i < 127; ++i) fits += "%C3%A9";
  const std::string tooLong(128, 'n');
  const std::string refusal = "List name is longer than 127 characters";

  const std::string refused = Edit("&device=900003", Posted("mListName=" + tooLong + "&mRemoteName=edge&action=Save"));
  EXPECT_EQ("", Missing(refused, {refusal, "<form name='update'",
                                  "id='mListName' size='30' type='text' value='" + tooLong + "'/>"}))
      << refused;
  EXPECT_EQ("", Stored());
  EXPECT_EQ("0", Query("SELECT count(*) FROM lists")) << "no list was made for a refused tracker";

  const std::string saved = Edit("&device=900003", Posted("mListName=" + fits + "&mRemoteName=edge&action=Save"));
  EXPECT_EQ(std::string::npos, saved.find(refusal)) << saved;
  EXPECT_EQ("127", Query("SELECT char_length(l.mName) FROM trackers t JOIN lists l ON l.id = t.mList"));
}

// Whoever may only read is refused every action, Cancel too, and a change
// needs the session's token.
TEST_F(EditTrackerTest, RefusedRequestsChangeNothing) {
  std::string id = AddTracker();
  const std::string kept = Stored();
  const struct {
    const char* name;
    std::string query;
    std::string post;
    std::set<std::string> rights;
    std::string shown;
  } cases[] = {
      {"read only saving", "&tracker=" + id, Posted("mRemoteName=x&action=Save"), {"read device"}, kDenied},
      {"read only deleting", "&tracker=" + id, Posted("action=Delete"), {"read device"}, kDenied},
      {"read only cancelling", "&tracker=" + id, Posted("action=Cancel"), {"read device"}, kDenied},
      {"read only making one",
       "&device=900003",
       Posted("mListName=n&mRemoteName=x&action=Save"),
       {"read device"},
       kDenied},
      {"no token",
       "&tracker=" + id,
       "mRemoteName=x&action=Save",
       {"read device", "write device"},
       "Invalid request token"},
      {"no tracker, no device",
       "",
       Posted("mListName=n&mRemoteName=x&action=Save"),
       {"read device", "write device"},
       "Device id -1"},
      {"unknown tracker",
       "&tracker=900999",
       Posted("action=Delete"),
       {"read device", "write device"},
       "Tracker id 900999 not found"},
  };
  for (const auto& c : cases) {
    Grant(c.rights);
    std::string page = Edit(c.query, c.post);
    EXPECT_NE(std::string::npos, page.find(c.shown)) << c.name << "\n" << page;
    EXPECT_EQ(std::string::npos, page.find("<form name='update'")) << c.name;
    EXPECT_EQ(kept, Stored()) << c.name;
  }
}

// Delete goes back to all trackers and keeps the stored list; Cancel goes
// back to the device.
TEST_F(EditTrackerTest, DeleteAndCancel) {
  std::string id = AddTracker();
  std::string cancelled = Edit("&tracker=" + id, Posted("mRemoteName=changed&action=Cancel"));
  EXPECT_NE(std::string::npos, cancelled.find("url=vantrel?page=editdevice&#38;device=900003\"")) << cancelled;
  EXPECT_EQ("900301|900003|copy <a>|edge_'a'", Stored());

  std::string deleted = Edit("&tracker=" + id, Posted("action=DELETE"));
  EXPECT_NE(std::string::npos, deleted.find("url=vantrel?page=tracker\"")) << deleted;
  EXPECT_EQ("0", Query("SELECT count(*) FROM trackers"));
  EXPECT_EQ("copy <a>", Query("SELECT mName FROM lists WHERE id = 900201"));
}

}  // namespace
