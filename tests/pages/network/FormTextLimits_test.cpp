// Every form that creates a device, interface, group or list refuses an empty
// name and a text longer than its column before anything is written: the page
// names the field and its limit in its own words, shows no database error and
// keeps what was typed.
#include <gtest/gtest.h>

#include <string>

#include "tests/pages/network/InterfacePagesTest.h"

namespace {

class FormTextLimits : public InterfacePagesTest {
 protected:
  void SetUp() override {
    InterfacePagesTest::SetUp();
    Grant({"read acl", "write acl", "read device", "write device"});
  }
  static int Rows(const std::string& table) { return std::stoi(Query("SELECT count(*) FROM " + table)); }
};

const std::string kOverLongText(300, 'n');
const std::string kBlankName = "+++";  // three blanks, as a form posts them

TEST_F(FormTextLimits, EveryCreateFormRefusesInItsOwnWords) {
  const int device = NewDevice("edge", 0);
  const std::string onDevice = "device=" + std::to_string(device);
  const std::string deviceForm = "action=Save&folder=&mAddress=10.1.1.1&mType=0&mProto=0&auth_group=auth_static"
                                 "&mLoginName=&mPassword=&mEnablePass=&mName=";
  const std::string interfaceForm = "action=save&virtualdevice=&mParent=" + std::to_string(device) + "&mName=";
  const struct {
    const char* page;
    std::string query;
    std::string post;      // the typed value follows
    const char* table;     // where nothing may be added
    const char* tooLong;   // the message for kOverLongText
    const char* typedAt;   // the field that must hold the typed text again
  } forms[] = {
      {"editdevice", "device=-1&depth=0", deviceForm, "devices", "Description is longer than 256 characters",
       "name='mName'"},
      {"edittarget", onDevice, interfaceForm, "interfaces", "Description is longer than 256 characters",
       "name='mName'"},
      {"groupspage", "", "action=Save&mName=", "groups", "Group Name is longer than 256 characters", "id='newName'"},
      {"listspage", "", "action=Save&mName=", "lists", "List name is longer than 127 characters", "id='newName'"},
      {"networkspage", "", "action=Save&mName=", "lists", "List name is longer than 127 characters", "id='newName'"},
      {"servicespage", "", "action=Save&mName=", "lists", "List name is longer than 127 characters", "id='newName'"},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.page);
    const int before = Rows(form.table);
    const std::string tooLong = Request(form.page, form.query, Posted(form.post + kOverLongText));
    const std::string empty = Request(form.page, form.query, Posted(form.post + kBlankName));
    EXPECT_EQ(before, Rows(form.table));
    EXPECT_EQ("", Contains(tooLong, form.tooLong));
    EXPECT_EQ("", Contains(empty, "must not be empty"));
    for (const std::string& page : {tooLong, empty}) {
      for (const char* leak : {"Insert failed", "Update failed", "character varying", "ERROR:", "Perhaps"})
        EXPECT_EQ(std::string::npos, page.find(leak)) << leak << "\n" << page;
    }
    const size_t field = tooLong.find(form.typedAt);
    ASSERT_NE(std::string::npos, field) << tooLong;
    const size_t open = tooLong.rfind('<', field);
    const std::string tag = tooLong.substr(open, tooLong.find('>', field) - open);
    EXPECT_NE(std::string::npos, tag.find("value='" + kOverLongText + "'")) << tag;
  }
}

}  // namespace
