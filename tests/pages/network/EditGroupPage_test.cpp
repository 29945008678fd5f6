#include "pages/network/EditGroupPage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "status/StatusClient.h"
#include "tests/pages/network/NetworkPagesTest.h"

namespace {

class EditGroupPageTest : public NetworkPageTest {
 protected:
  static std::string Edit(int group, const std::string& post) {
    return Request("editgroup", "group=" + std::to_string(group), post.empty() ? "" : Posted(post));
  }
  // The stored members of each kind, "devices/interfaces/groups".
  static std::string Members(int group) {
    const std::string id = std::to_string(group);
    std::string text;
    const char* separator = "";
    for (const char* table : {"group_device", "group_interface", "group_group"}) {
      text += separator + Query(std::string("SELECT coalesce(string_agg(child::text, ',' ORDER BY child), '') FROM ") +
                                                table + " WHERE parent=" + id);
      separator = "/";
    }
    return text;
  }
  // The automatic group changes saved on the list so far.
  static int GroupChanges(int list) {
    return std::stoi(Query("SELECT count(*) FROM list_log WHERE mEvent=" + std::to_string(kEventGroupMembership) +
                           " AND mList=" + std::to_string(list)));
  }
  // Waits until the daemon has worked through every change queued so far:
  // a last one, for a list that then joins a group of its own, is done
  // after them.
  void AwaitQueuedChanges() {
    Device marker = SaveDevice(("marker" + std::to_string(++mMarkers)).c_str());
    SaveGroup("marker group", std::to_string(marker.ID()).c_str());
    cpNumberArray lists;
    lists.Push(marker.List());
    CacheGroupMembershipMod(lists);
    for (int tries = 0; tries < 1000 && GroupChanges(marker.List()) == 0; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(1, GroupChanges(marker.List())) << "the daemon did not work through its queue";
  }
  static std::string Options(const std::string& page, const std::string& select) {
    size_t at = page.find("name='" + select + "'");
    if (at == std::string::npos) return "<no select>";
    at = page.find('>', at) + 1;
    return page.substr(at, page.find("</select>", at) - at);
  }

  int mMarkers = 0;
};

// A save queues the update of the own lists of exactly the members that
// joined or left: the added device's list takes the group's list in, the
// removed interface's list lets it go, the kept device is not touched.
TEST_F(EditGroupPageTest, SaveNotifiesTheChangedMembersOnly) {
  Device kept = SaveDevice("kept");
  Device added = SaveDevice("added");
  Interface removed = SaveInterface(kept.ID(), "eth0");
  Group group = SaveGroup("core", std::to_string(kept.ID()).c_str(), std::to_string(removed.ID()).c_str());
  AddIncludes(removed.List(), {group.List()});
  StartStatusDaemon();

  std::string page = Edit(group.ID(), "action=Save&new_devicemembers=" + Joined({kept.ID(), added.ID()}) +
                                          "&new_targetmembers=&new_groupmembers=");
  EXPECT_EQ("", Contains(page, "url=vantrel?page=groupspage")) << page;
  EXPECT_EQ(Joined({kept.ID(), added.ID()}) + "//", Members(group.ID()));
  AwaitQueuedChanges();
  EXPECT_EQ(1, GroupChanges(added.List()));
  EXPECT_EQ(std::to_string(group.List()), Included(added.List()));
  EXPECT_EQ(1, GroupChanges(removed.List()));
  EXPECT_EQ("", Included(removed.List()));
  EXPECT_EQ(0, GroupChanges(kept.List()));

  // The same members again: nothing changed, nothing queued.
  Query("UPDATE lists SET deleted=0");
  Edit(group.ID(), "action=Save&new_devicemembers=" + Joined({added.ID(), kept.ID()}) +
                       "&new_targetmembers=&new_groupmembers=");
  AwaitQueuedChanges();
  EXPECT_EQ(1, GroupChanges(added.List()));
  EXPECT_EQ(1, GroupChanges(removed.List()));
  EXPECT_EQ(0, GroupChanges(kept.List()));
}

// Posted member fields: whole numbers only, repeats once, records that do
// not exist dropped; a field the post lacks leaves its kind alone, an empty
// one empties it; a posted name is saved with them.
TEST_F(EditGroupPageTest, PostedMembersAreReadStrictly) {
  Device d1 = SaveDevice("d1");
  Device d2 = SaveDevice("d2");
  Interface i1 = SaveInterface(d1.ID(), "i1");
  Group other = SaveGroup("other");
  const std::string a = std::to_string(d1.ID());
  const std::string b = std::to_string(d2.ID());
  const std::string i = std::to_string(i1.ID());
  const std::string g = std::to_string(other.ID());
  Group group = SaveGroup("edited", a.c_str(), i.c_str(), g.c_str());
  const std::string both = Joined({std::min(d1.ID(), d2.ID()), std::max(d1.ID(), d2.ID())});
  const struct {
    std::string post;
    std::string members;
  } cases[] = {
      {"new_devicemembers=" + b + ",+x,," + a + ",2x," + b, both + "/" + i + "/" + g},
      {"new_devicemembers=99999," + a + "&new_targetmembers=", a + "//" + g},
      {"new_groupmembers=", a + "//"},
      {"new_targetmembers=" + i + "&new_groupmembers=" + g + ",-7", a + "/" + i + "/" + g},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.post);
    Edit(group.ID(), "action=Save&" + c.post);
    EXPECT_EQ(c.members, Members(group.ID()));
  }
  Edit(group.ID(), "mName=renamed+%3Cg%3E");
  EXPECT_EQ("renamed <g>", Query("SELECT mName FROM groups WHERE id=" + std::to_string(group.ID())));
}

// A group cannot hold itself, nor a group that holds it through others: the
// save fails, the stored members stay, and the form shows what was posted.
TEST_F(EditGroupPageTest, MembershipCyclesAreRefused) {
  Group inner = SaveGroup("inner");
  Group middle = SaveGroup("middle", "", "", std::to_string(inner.ID()).c_str());
  Group outer = SaveGroup("outer", "", "", std::to_string(middle.ID()).c_str());
  const struct {
    int group;
    int member;
    const char* message;
  } cases[] = {
      {inner.ID(), inner.ID(), "A group cannot be a member of itself."},
      {inner.ID(), middle.ID(), "The group &#34;middle&#34; contains this group"},
      {inner.ID(), outer.ID(), "The group &#34;outer&#34; contains this group"},
  };
  const std::string before = Members(inner.ID());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::string page = Edit(c.group, "action=Save&mName=posted&new_groupmembers=" + std::to_string(c.member));
    EXPECT_EQ("", Contains(page, c.message)) << page;
    EXPECT_EQ(before, Members(inner.ID()));
    EXPECT_EQ("inner", Query("SELECT mName FROM groups WHERE id=" + std::to_string(inner.ID())));
    if (c.member != inner.ID()) {
      EXPECT_EQ("", Contains(Options(page, "groupmembers"), "<option value='" + std::to_string(c.member) + "'>"));
    }
    EXPECT_EQ("", Contains(page, "Group Setup: posted"));
  }
  // Outside a cycle the same groups are fine.
  Edit(outer.ID(), "action=Save&new_groupmembers=" + Joined({middle.ID(), inner.ID()}));
  EXPECT_EQ("//" + Joined({std::min(middle.ID(), inner.ID()), std::max(middle.ID(), inner.ID())}), Members(outer.ID()));
}

// The editor: members and non-members of each kind, the edited group in
// neither list, interfaces as "device - interface", every name escaped.
TEST_F(EditGroupPageTest, ShowsMembersAndNonMembers) {
  Device member = SaveDevice("r<1>");
  Device other = SaveDevice("r2");
  Interface port = SaveInterface(member.ID(), "ge-0/0/0 'x'");
  Group sibling = SaveGroup("sib&ling");
  Group group = SaveGroup("edited", std::to_string(member.ID()).c_str());
  std::string page = Edit(group.ID(), "");
  EXPECT_EQ("<option value='" + std::to_string(member.ID()) + "'>r&#60;1&#62;</option>", Options(page, "devicemembers"));
  EXPECT_EQ("<option value='" + std::to_string(other.ID()) + "'>r2</option>", Options(page, "devicenonmembers"));
  EXPECT_EQ("<option value='" + std::to_string(port.ID()) + "'>r&#60;1&#62; - ge-0/0/0 &#39;x&#39;</option>",
            Options(page, "targetnonmembers"));
  EXPECT_EQ("", Options(page, "groupmembers"));
  EXPECT_EQ("<option value='" + std::to_string(sibling.ID()) + "'>sib&#38;ling</option>", Options(page, "groupnonmembers"));
  for (const char* field : {"new_devicemembers", "new_targetnonmembers", "new_groupmembers"}) {
    EXPECT_EQ("", Contains(page, std::string("<input type='hidden' name='") + field + "' value=''/>"));
  }
  EXPECT_EQ("", Contains(page, "id='devicetransferallleft'"));
  EXPECT_EQ("", Contains(page, "page=editacl&#38;aclid=" + std::to_string(group.List()) + "&#38;group=" +
                                   std::to_string(group.ID())));
  EXPECT_EQ("", Contains(page, "Group Common ACL Entries"));
}

// Delete and Cancel return to the groups page; a group that does not load
// stops the page with its error, whatever was posted.
TEST_F(EditGroupPageTest, DeleteCancelAndUnknownGroups) {
  Device device = SaveDevice("d");
  Group group = SaveGroup("gone", std::to_string(device.ID()).c_str());
  std::string page = Edit(group.ID(), "action=Delete");
  EXPECT_EQ("", Contains(page, "url=vantrel?page=groupspage")) << page;
  EXPECT_EQ("0", Query("SELECT count(*) FROM groups WHERE id=" + std::to_string(group.ID())));
  EXPECT_EQ("0", Query("SELECT count(*) FROM group_device"));

  for (const char* post : {"", "action=Save&new_devicemembers=1", "action=Delete"}) {
    SCOPED_TRACE(post);
    page = Edit(group.ID(), post);
    EXPECT_EQ("", Contains(page, "Error loading group")) << page;
    EXPECT_EQ(std::string::npos, page.find("<form action='vantrel?page=editgroup"));
  }
  page = Request("editgroup", "group=x", "");
  EXPECT_EQ("", Contains(page, "Error loading group"));

  Grant({});
  page = Edit(group.ID(), "action=Cancel");
  EXPECT_EQ("", Contains(page, "url=vantrel?page=groupspage"));
  Group kept = SaveGroup("kept");
  Grant({"read acl"});
  page = Edit(kept.ID(), "mName=sneaky");
  EXPECT_EQ("kept", Query("SELECT mName FROM groups WHERE id=" + std::to_string(kept.ID())));
  EXPECT_EQ(std::string::npos, page.find("url=vantrel?page=groupspage"));
}

}  // namespace
