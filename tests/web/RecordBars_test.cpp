#include <gtest/gtest.h>

#include <string>

#include "db/DBSession.h"
#include "records/AppList.h"
#include "records/Group.h"
#include "records/Interface.h"
#include "tests/records/RecordsDatabase.h"
#include "tests/web/WebTest.h"
#include "web/Pages.h"
#include "tests/base/ResultAssert.h"

namespace {

// The record rows over real records: a device "r1&2" with an interface on a
// virtual device, and a group.
class RecordBarsTest : public RecordsDatabase {
 protected:
  void SetUp() override {
    RecordsDatabase::SetUp();
    mDevice = SaveDevice("r1&2");
    Interface iface;
    iface.SetParent(mDevice);
    iface.SetName("ge0 'out'");
    iface.SetVirtualDevice("ctx<1>");
    ASSERT_TRUE(Succeeded(iface.Save()));
    mTarget = iface.ID();
    Interface plain;
    plain.SetParent(mDevice);
    plain.SetName("ge1");
    ASSERT_TRUE(Succeeded(plain.Save()));
    mPlainTarget = plain.ID();
    Group group;
    group.SetName("core <a>");
    ASSERT_TRUE(Succeeded(group.Save()));
    mGroup = group.ID();
  }

  // The ids in the text as the letters D, T and G, so that the text does not
  // depend on the sequences.
  std::string WithoutIds(std::string text) const {
    for (const auto& [key, letter] : {std::make_pair(std::string("device="), "D"),
                                      std::make_pair(std::string("target="), "T"),
                                      std::make_pair(std::string("group="), "G")}) {
      std::string id = key == "device=" ? std::to_string(mDevice) : key == "target=" ? std::to_string(mTarget)
                                                                                      : std::to_string(mGroup);
      for (size_t at = text.find(key + id); at != std::string::npos; at = text.find(key + id, at + 1)) {
        if (isdigit(static_cast<unsigned char>(text[at + key.size() + id.size()]))) continue;
        text.replace(at + key.size(), id.size(), letter);
      }
    }
    return text;
  }

  // The pages the rows link to, in order, and where Return() leads.
  static std::string LinkedPages(const RenderedPage& shown) {
    std::string pages;
    for (size_t at = shown.body.find("page="); at != std::string::npos; at = shown.body.find("page=", at + 1)) {
      size_t end = shown.body.find_first_of("&'", at);
      pages += shown.body.substr(at + 5, end - at - 5) + " ";
    }
    size_t page = shown.returnURL.find("page=");
    return pages + "-> " + shown.returnURL.substr(page + 5, shown.returnURL.find('&', page) - page - 5);
  }

  int mDevice = 0;
  int mTarget = 0;
  int mPlainTarget = 0;
  int mGroup = 0;
};

TEST_F(RecordBarsTest, DeviceInterfaceGroupAndListRows) {
  AppList list;
  list.SetID(12);
  list.SetListType(ACLListNetworkOverride);
  RenderedPage shown = RenderInChild("page=x", "", "", [&](Pages& page) {
    page.InterfaceBar(mTarget);
    page.GroupBar(mGroup);
    page.EntriesPageBar(list, mDevice, -1, -1);
  });
  ExpectGolden("recordbars.html", WithoutIds(shown.body));
  EXPECT_EQ("vantrel?page=editdevice&#38;device=D", WithoutIds(shown.returnURL));
}

TEST_F(RecordBarsTest, DeviceRowNamesTheDeviceEscaped) {
  RenderedPage shown = RenderInChild("page=x", "", "", [&](Pages& page) { page.DeviceBar(mDevice); });
  EXPECT_EQ(Pages::NavbarHeadingString(Cells("<a href='vantrel?page=tree' title='' >Network Tree</a>")).Html() +
                Pages::NavbarHeadingString(Cells("<a href='vantrel?page=editdevice&#38;device=D' title='Device Setup' "
                                                  "><img src='/images/device.png' alt='Device' /> r1&#38;2</a>"))
                    .Html(),
            WithoutIds(shown.body));
  EXPECT_EQ("vantrel?page=editdevice&#38;device=D", WithoutIds(shown.returnURL));
}

TEST_F(RecordBarsTest, HistoryRowMarksARevisionAwaitingApproval) {
  const char kLink[] =
      "<a href='vantrel?page=aclhistory&#38;aclid=7' title='Old &#38; new' ><img src='/images/history.png' "
      "alt='History' /> Revision History ";
  const struct {
    bool needsApproval;
    std::string cell;
  } cases[] = {
      {false, kLink + std::string("</a>")},
      {true, kLink + std::string("<img src='/images/approve_small.png' alt='Needs_Approval' title='Needs Approval' "
                                 "/></a>")},
  };
  for (const auto& c : cases) {
    RenderedPage shown = RenderInChild("page=x", "", "", [&](Pages& page) {
      page.HistoryRow(Pages::cgi("aclhistory", "aclid", 7), c.needsApproval, "Old & new");
    });
    EXPECT_NE(std::string::npos, shown.body.find(">" + c.cell + "</td>")) << shown.body;
    EXPECT_EQ(c.needsApproval, shown.body.find("approve_small") != std::string::npos) << shown.body;
  }
}

TEST_F(RecordBarsTest, RecordsThatDoNotLoadWriteNothing) {
  using Row = void (Pages::*)(int);
  for (Row row : {Row{&Pages::DeviceBar}, Row{&Pages::InterfaceBar}, Row{&Pages::GroupBar}}) {
    RenderedPage shown = RenderInChild("page=x", "", "", [&](Pages& page) {
      page.AllGroupsBar();
      (page.*row)(mDevice + mTarget + mGroup + 1000);
    });
    EXPECT_EQ(Pages::NavbarHeadingString(Cells("<a href='vantrel?page=groupspage' title='' >All Groups</a>")).Html(),
              shown.body);
    EXPECT_EQ("vantrel?page=groupspage", shown.returnURL);
  }
}

TEST_F(RecordBarsTest, EntriesBarLeadsToThePlaceOfTheList) {
  const struct {
    int type;
    bool device;
    bool target;
    bool group;
    const char* pages;
  } cases[] = {
      {ACLListACL, false, false, false, "listspage -> listspage"},
      {ACLListACL, true, true, true, "tree editdevice virtualdevicepage edittarget -> edittarget"},
      {ACLListACL, true, false, true, "tree editdevice -> editdevice"},
      {ACLListACL, false, false, true, "groupspage editgroup -> editgroup"},
      {ACLListNetwork, true, true, true, "networkspage -> networkspage"},
      {ACLListService, false, false, false, "servicespage -> servicespage"},
      {ACLListInterface, true, true, false, "tree editdevice virtualdevicepage edittarget -> edittarget"},
      {ACLListDevice, true, false, false, "tree editdevice -> editdevice"},
      {ACLListGroup, false, false, true, "groupspage editgroup -> editgroup"},
      {ACLListTest, false, false, false, "testreport tests -> tests"},
      {ACLListNetworkOverride, true, false, false, "tree editdevice -> editdevice"},
      {ACLListNetworkOverride, true, true, false, "tree editdevice virtualdevicepage edittarget -> edittarget"},
      {42, true, true, true, "listspage -> listspage"},
  };
  for (const auto& c : cases) {
    AppList list;
    list.SetListType(c.type);
    RenderedPage shown = RenderInChild("page=x", "", "", [&](Pages& page) {
      page.EditEntriesBar(list, c.device ? mDevice : -1, c.target ? mTarget : -1, c.group ? mGroup : -1);
    });
    EXPECT_EQ(c.pages, LinkedPages(shown)) << c.type << " " << c.device << c.target << c.group;
  }
}

TEST_F(RecordBarsTest, InterfaceWithoutVirtualDeviceHasThreeRows) {
  RenderedPage shown = RenderInChild("page=x", "", "", [&](Pages& page) { page.InterfaceBar(mPlainTarget); });
  EXPECT_EQ("tree editdevice edittarget -> edittarget", LinkedPages(shown));
}

}  // namespace
