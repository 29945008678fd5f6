#include "pages/lists/EditService.h"

#include <gtest/gtest.h>

#include <string>

#include "pages/lists/DefinitionEditor.h"
#include "records/ListStorage.h"
#include "status/StatusClient.h"
#include "tests/pages/lists/ListsPagesTest.h"
#include "tests/base/ResultAssert.h"

namespace {

class EditServiceTest : public ListsPageTest {
 protected:
  static int NewService(const char* name) { return NewDefinition(ACLListService, name); }
  static std::string Edit(int id, const std::string& post, const std::string& query = "") {
    return Request("editservice", "aclid=" + std::to_string(id) + query, post.empty() ? "" : Posted(post));
  }
  static std::string Add(int id, const std::string& fields) {
    return Edit(id, "serviceaction=insert&action=Save&" + fields, "&action=insert");
  }
  // The stored entries: access, low and high source port, protocol, each.
  static std::string StoredPorts(int id) {
    AppList list;
    EXPECT_TRUE(Succeeded(list.Load(id)));
    std::string text;
    for (ACLEntry* entry = list.GetEntry(0); entry != nullptr; entry = entry->Next()) {
      text += (text.empty() ? "" : ",") + std::string(entry->Access() == ACLExcept ? "x" : "") +
              std::to_string(entry->mSourcePort1) + "-" + std::to_string(entry->mSourcePort2) + "/" +
              std::to_string(entry->mProtocol);
    }
    return text;
  }
  static std::string Events(int id) {
    return Query("SELECT string_agg(mEvent||':'||coalesce(mNote, ''), ',' ORDER BY id) FROM list_log WHERE mList=" +
                 std::to_string(id));
  }
  // A trigger that fails every change of the list's row.
  static void RefuseUpdates(int id) {
    Query("CREATE OR REPLACE FUNCTION refuse_update() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ "
          "LANGUAGE plpgsql");
    Query("CREATE TRIGGER refuse BEFORE UPDATE ON lists FOR EACH ROW WHEN (OLD.id=" + std::to_string(id) +
          ") EXECUTE FUNCTION refuse_update()");
  }
  static void AllowUpdates() { Query("DROP TRIGGER refuse ON lists"); }
};

// Typed batches become ranges in the daemon's copy; Save stores them with
// one history row.
TEST_F(EditServiceTest, BatchesBecomeRanges) {
  StartStatusDaemon();
  const struct {
    const char* text;
    std::string fields;
    std::string stored;
    std::vector<std::string> errors;
  } cases[] = {
      {"telnet, ssh, 20-30", "&note=admin", "23-23/6,22-22/6,20-30/6", {}},
      {"22;23%0D%0A80", "", "22-22/6,23-23/6,80-80/6", {}},
      {">1023, <1024, any", "", "1024-65535/6,0-1023/6,0-65535/6", {}},
      // A range given high to low and a port past 65535 are refused, each
      // with why, rather than turned around or cut to 65535.
      {"200-100, 70000, 80",
       "",
       "80-80/6",
       {"Could not translate 200-100 (Service or Port Range: a range is given from its low port to its high port)\n",
        "Could not translate 70000 (Service or Port Range: ports run from 0 to 65535)\n",
        "Error adding some of the services"}},
      {"8080", "&mAccess=3", "x8080-8080/6", {}},
      {"8080", "&mAccess=7", "8080-8080/6", {}},
      {"foo, 80", "", "80-80/6", {"Could not translate foo\n", "Error adding some of the services"}},
      {"foo", "", "", {"Could not translate foo\n", "Error adding services"}},
      {" , ;%0A ,", "", "", {"No service name or port number entered!"}},
      {"80", "&note=" + std::string(144, 'n'), "", {"143"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int id = NewService("web");
    std::string page = Add(id, std::string("mService=") + c.text + c.fields);
    for (const std::string& error : c.errors) EXPECT_EQ("", Contains(page, HtmlText(error))) << page;
    if (c.errors.empty()) {
      EXPECT_EQ(std::string::npos, page.find("ERR:<")) << page;
    }
    page = Edit(id, "action=Save");
    EXPECT_EQ("", Contains(page, "url=vantrel?page=servicespage\"")) << page;
    EXPECT_EQ(c.stored, StoredPorts(id));
  }
  int id = NewService("admin ports");
  Add(id, "mService=telnet,+ssh,+20-30&note=admin");
  std::string page = Edit(id, "");
  for (const char* line : {"</a>23(telnet) admin</td>", "</a>22(ssh) admin</td>", "</a>20-30 admin</td>"}) {
    EXPECT_EQ("", Contains(page, line)) << page;
  }
  Edit(id, "action=Save");
  EXPECT_EQ("0:,1:admin", Events(id));
}

// The daemon's copy keeps unsaved edits across requests; the index marks
// it; Apply and Save store it, Cancel drops it.
TEST_F(EditServiceTest, UnsavedEditsLiveInTheDaemonUntilSavedOrCancelled) {
  int id = NewService("web");
  StartStatusDaemon();
  std::string page = Edit(id, "");
  EXPECT_EQ("", Contains(page, "document.getElementById(\"savelist\").disabled=true;")) << page;
  Add(id, "mService=80");
  page = Edit(id, "");
  EXPECT_EQ(std::string::npos, page.find("disabled=true")) << page;
  EXPECT_EQ("", Contains(Request("servicespage", "", ""), ">web</a> <img src='/images/modified_small.png'"));

  // The add form's Cancel keeps the edits; the list's Cancel drops them.
  Edit(id, "serviceaction=insert&action=Cancel", "&action=insert");
  EXPECT_EQ("", Contains(Edit(id, ""), "</a>80("));
  page = Edit(id, "action=Cancel");
  EXPECT_EQ("", Contains(page, "url=vantrel?page=servicespage\"")) << page;
  EXPECT_EQ(std::string::npos, Edit(id, "").find("</a>80("));
  EXPECT_EQ("", StoredPorts(id));

  Add(id, "mService=443");
  page = Edit(id, "action=Apply");
  EXPECT_EQ("", Contains(page, "Service Definition Setup: web")) << page;
  EXPECT_EQ("443-443/6", StoredPorts(id));
  // An add and a delete before one save are one "Multiple Changes".
  Add(id, "mService=25");
  page = Edit(id, "");
  Edit(id, "serviceaction=deleteentry&entry=0&listversion=" + VersionOf(page));
  Edit(id, "action=Save");
  EXPECT_EQ("25-25/6", StoredPorts(id));
  EXPECT_EQ("0:,1:,14:", Events(id));
}

// A delete link names a position in the list its page showed: once the list
// has changed, or for a position it does not hold, nothing is removed.
TEST_F(EditServiceTest, EntryDeletesNameTheVersionTheyWereShown) {
  int id = NewService("web");
  StartStatusDaemon();
  Add(id, "mService=21,+22,+23");
  const std::string shown = Edit(id, "");
  const std::string version = VersionOf(shown);
  // The entries' digest and the working copy it was drawn from.
  ASSERT_NE(std::string::npos, version.find(':')) << shown;
  Add(id, "mService=24");
  const struct {
    std::string fields;
    const char* error;
  } refused[] = {
      {"entry=0&listversion=" + version, "The list has changed since this page was shown"},
      {"entry=4&listversion=" + VersionOf(Edit(id, "")), "There is no entry at that position"},
      {"entry=x&listversion=" + VersionOf(Edit(id, "")), "There is no entry at that position"},
      {"entry=-1&listversion=" + VersionOf(Edit(id, "")), "There is no entry at that position"},
      {"entry=0", "The list has changed since this page was shown"},
  };
  for (const auto& c : refused) {
    std::string page = Edit(id, "serviceaction=deleteentry&" + c.fields);
    EXPECT_EQ("", Contains(page, c.error)) << c.fields << "\n" << page;
  }
  Edit(id, "serviceaction=deleteentry&entry=1&listversion=" + VersionOf(Edit(id, "")));
  Edit(id, "action=Save");
  EXPECT_EQ("21-21/6,23-23/6,24-24/6", StoredPorts(id));
}

// Changes of the shared copy need the write right: a reader's delete link,
// Cancel, add or Save changes nothing.
TEST_F(EditServiceTest, ReadersChangeNothing) {
  int id = NewService("web");
  Grant({"read acl"});
  StartStatusDaemon();
  AppList stored;
  ASSERT_TRUE(Succeeded(stored.Load(id)));
  const std::string version = ListVersion(stored);
  for (const std::string& post : {"serviceaction=deleteentry&entry=0&listversion=" + version,
                                  std::string("action=Cancel"), std::string("action=Delete"),
                                  std::string("serviceaction=insert&action=Save&mService=80")}) {
    std::string page = Edit(id, post);
    EXPECT_EQ("", Contains(page, "Administratively denied")) << post << "\n" << page;
  }
  EXPECT_EQ("", StoredPorts(id));
  EXPECT_EQ("0", Query("SELECT deleted FROM lists WHERE id=" + std::to_string(id)));
}

// The editor takes service definitions only: another list is neither
// changed nor given the service type.
TEST_F(EditServiceTest, OtherListTypesAreRefused) {
  int acl = SaveList({}, ACLListACL, "an acl");
  StartStatusDaemon();
  const std::string before = Query("SELECT mListType||mName||mData::text FROM lists WHERE id=" +
                                   std::to_string(acl));
  for (const std::string& post : {std::string("serviceaction=insert&action=Save&mService=80"),
                                  std::string("action=Save"), std::string("action=Delete")}) {
    std::string page = Edit(acl, post);
    EXPECT_EQ("", Contains(page, "is not a service definition")) << page;
  }
  EXPECT_EQ(before, Query("SELECT mListType||mName||mData::text FROM lists WHERE id=" +
                          std::to_string(acl)));
  EXPECT_EQ("", Contains(Edit(99999, ""), "ERR:"));
}

// Delete marks the definition deleted and raises both notifications.
TEST_F(EditServiceTest, DeleteRaisesBothNotifications) {
  int id = NewService("web");
  StopDaemon();
  NotificationRecorder notices;
  std::string page = Edit(id, "action=Delete");
  EXPECT_EQ("", Contains(page, "url=vantrel?page=servicespage\"")) << page;
  EXPECT_EQ("1", Query("SELECT deleted FROM lists WHERE id=" + std::to_string(id)));
  const std::string suffix = " id " + std::to_string(id) + " deleted by alice";
  EXPECT_NE(notices.mLines.end(), std::find(notices.mLines.begin(), notices.mLines.end(), "ACL" + suffix));
  EXPECT_NE(notices.mLines.end(), std::find(notices.mLines.begin(), notices.mLines.end(), "Service" + suffix));
}

// A failed Save or Delete shows the database's reason and keeps the unsaved
// edits in the daemon.
TEST_F(EditServiceTest, FailedWritesKeepTheEdits) {
  int id = NewService("web");
  StartStatusDaemon();
  Add(id, "mService=80");
  RefuseUpdates(id);
  for (const char* action : {"Save", "Apply", "Delete"}) {
    std::string page = Edit(id, std::string("action=") + action);
    EXPECT_EQ("", Contains(page, "refused")) << action << "\n" << page;
    EXPECT_EQ("", Contains(page, "</a>80(")) << action;
  }
  AllowUpdates();
  cpNumberArray dirty;
  DirtyLists(dirty);
  EXPECT_EQ(std::to_string(id), Joined(dirty));
  Edit(id, "action=Save");
  EXPECT_EQ("80-80/6", StoredPorts(id));
}

}  // namespace
