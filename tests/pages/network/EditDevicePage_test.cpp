/*
 * Sends show and post requests for the device form and checks both the returned page and what the
 * database then holds. A typical test saves a device with StoredDevice, has FormOf turn it into a
 * form body with some fields changed, sends that with Post and reads the record back with
 * Reloaded. The page is checked by plain text search through FieldValue, Selected, Options and
 * Checked, so these depend on the order of attributes in the markup. The tests share no state
 * except the database and the rights given by Grant, where a later call replaces the earlier set.
 */
#include "pages/network/EditDevicePage.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "acl/ACLList.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "records/OwnList.h"
#include "records/Settings.h"
#include "tests/pages/network/NetworkPagesTest.h"
#include "tests/base/ResultAssert.h"

namespace {

// The post of the device form as the browser sends it for an unchanged
// device, with some fields replaced.
using PostedFields = std::map<std::string, std::string>;

// The helpers are static and keep nothing between calls; records, rights and remembered settings
// come from the base fixture. Some tests count whole tables, so they rely on starting with no
// devices stored.
class EditDevicePageTest : public NetworkPageTest {
 protected:
  // The base must be set up before rights are granted. A test that needs fewer rights calls Grant
  // again, as ActionsAndRights does.
  void SetUp() override {
    NetworkPageTest::SetUp();
    Grant({"read device", "write device", "read acl"});
  }

  // A stored device in mode Static with both passwords.
  static Device StoredDevice(const std::string& name, int type = 0) {
    // The mode is not set here: Static is what a Device starts with, and the "unchanged" password
    // case relies on that.
    Device device;
    device.SetName(name);
    device.SetAddress("10.1.1.1");
    device.SetType(type);
    device.SetLoginName("oper");
    device.SetPassword("stored-pass");
    device.SetEnablePass("stored-enable");
    // An ASSERT cannot be used in a function that returns a value, so a failed save is recorded
    // and the test runs on with the unsaved device.
    EXPECT_TRUE(Succeeded(device.Save()));
    return device;
  }
  // Loads into a new object, because a post changes the stored record and not the Device a test
  // still holds in memory.
  static Device Reloaded(int id) {
    Device device;
    EXPECT_TRUE(Succeeded(device.Load(id)));
    return device;
  }

  // An id of -1 leaves the device out of the query, which asks for the form of a new device. The
  // extra text is appended as it is, so it must bring its own "&", as in "&depth=1".
  static std::string Show(int id, const std::string& extra = "") {
    return Request("editdevice", (id == -1 ? "" : "device=" + std::to_string(id)) + extra, "");
  }
  // The id always goes into the query, even one that no record has. Tests that post a new device
  // call Request with an empty query instead.
  static std::string Post(int id, const std::string& body) {
    return Request("editdevice", "device=" + std::to_string(id) + "&depth=0", Posted(body));
  }
  // The unchanged form of the device (the form of a new device for -1),
  // then the replacements; an empty replacement value drops the field when
  // given as "-".
  static std::string FormOf(const Device& device, const PostedFields& changes) {
    // The form posts folder and description as two fields, so the stored name has to be taken
    // apart here.
    std::string folder = device.GetPath(0);
    // The description is what follows the last "/": "DMZ/Engineering/router1" gives "router1". A
    // name without a slash is taken whole, so "site:r1" stays as it is.
    std::string name = device.Name().substr(device.Name().find_last_of('/') == std::string::npos
                                                ? 0
                                                : device.Name().find_last_of('/') + 1);
    // Both passwords are posted as the five-star mask that the page shows, not as the stored text.
    // Any mode other than Global or Prompt is posted as auth_static. The object group checkbox and
    // the advanced text are left out, so a test that needs them has to add them.
    PostedFields fields = {{"folder", folder},
                         {"mName", name},
                         {"mAddress", device.Address()},
                         {"mType", std::to_string(device.Type())},
                         {"mProto", std::to_string(device.Proto())},
                         {"auth_group", device.AuthType() == kAuthGlobal   ? "auth_global"
                                        : device.AuthType() == kAuthPrompt ? "auth_prompt"
                                                                           : "auth_static"},
                         {"mLoginName", device.LocalLoginName()},
                         {"mPassword", "*****"},
                         {"mEnablePass", "*****"},
                         {"deviceTO", device.Timeout()},
                         {"trackerInterval", device.TrackerInterval()},
                         {"action", "Save"}};
    // An empty value is still posted, as "mPassword=", which differs from leaving the field out. A
    // field that is not among the defaults, such as advdata, is added.
    for (const auto& change : changes) {
      if (change.second == "-")
        fields.erase(change.first);
      else
        fields[change.first] = change.second;
    }
    // The map yields the fields sorted by name, so the body starts "action=Save&auth_group=".
    // Values are escaped because an "&" inside one would otherwise start a new field.
    std::string body;
    for (const auto& field : fields) {
      body += (body.empty() ? "" : "&") + field.first + "=" + CgiPage::EscapeTextForLink(field.second);
    }
    return body;
  }
  // The value of the text input of that name.
  static std::string FieldValue(const std::string& page, const std::string& name) {
    // The closing quote is part of the search, so a longer field name that merely starts the same
    // does not match. The first value after the name is taken, so the value attribute must follow
    // the name in the tag; 7 is the length of "value='". The result stays escaped as in the page:
    // a posted "r<1>" reads "r&#60;1&#62;".
    size_t at = page.find("name='" + name + "'");
    if (at == std::string::npos) return "<no field>";
    at = page.find("value='", at);
    if (at == std::string::npos) return "<no value>";
    at += 7;
    return page.substr(at, page.find('\'', at) - at);
  }
  // The value of the selected option of the select of that name.
  static std::string Selected(const std::string& page, const std::string& name) {
    // Returns the text between the option's tags, such as "Cisco IOS", not its value attribute.
    // The search stops at the end of this select, so a choice made in a later one is not reported
    // by mistake.
    size_t at = page.find("name='" + name + "'");
    if (at == std::string::npos) return "<no select>";
    const size_t end = page.find("</select>", at);
    at = page.find("selected='selected'", at);
    if (at == std::string::npos || at > end) return "<none>";
    at = page.find('>', at) + 1;
    return page.substr(at, page.find('<', at) - at);
  }
  // Joins the option texts in page order, each followed by ";", so one comparison checks both the
  // set and its order. A select that is not found gives an empty text, since a failed find yields
  // the largest size_t and the loop does not start.
  static std::string Options(const std::string& page, const std::string& name) {
    std::string texts;
    size_t at = page.find("name='" + name + "'");
    const size_t end = page.find("</select>", at);
    for (at = page.find("<option", at); at < end; at = page.find("<option", at)) {
      at = page.find('>', at) + 1;
      texts += page.substr(at, page.find('<', at) - at) + ";";
    }
    return texts;
  }
  // Looks back from the id to the start of its input tag, so the checked attribute must stand
  // before the id. An id that is not on the page counts as not checked.
  static bool Checked(const std::string& page, const std::string& id) {
    const size_t at = page.find("id='" + id + "'");
    const size_t start = page.rfind("<input", at);
    return at != std::string::npos && page.substr(start, at - start).find("checked='checked'") != std::string::npos;
  }
  static bool Redirected(const std::string& page) { return page.find("url=vantrel?page=tree") != std::string::npos; }
  // Counts every row of the table, whichever test step stored it.
  static int Devices() { return CountRows("devices", "true"); }
};

// Each type shows the fields its capabilities allow, and no type's form
// carries a stored password: both fields hold the mask.
TEST_F(EditDevicePageTest, TheFormFollowsTheTypesCapabilities) {
  // Each flag says whether the form should offer that feature for the type; the types in the table
  // differ in which ones they have.
  struct Case {
    int type;
    bool enable;
    bool objectGroups;
    bool advanced;
    bool counters;
    bool virtualDevices;
  };
  const std::vector<Case> cases = {
      {0, true, true, true, true, true},        // Cisco IOS
      {1, false, false, true, true, false},     // Juniper Junos
      {4, false, false, false, false, false},   // Netscreen
      {11, true, false, false, false, false},   // iptables
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    const Device device = StoredDevice("fw" + std::to_string(c.type), c.type);
    const std::string page = Show(device.ID());
    EXPECT_EQ(c.enable, page.find("<label for='mEnablePass'>Enable Password</label>") != std::string::npos);
    // A type without an enable password still gets the field, as a hidden input holding the mask.
    // The post therefore has the same fields for each of these types.
    EXPECT_EQ("", Contains(page, std::string("<input type='") + (c.enable ? "password" : "hidden") +
                                     "' name='mEnablePass' id='mEnablePass' size='20' value='*****'/>"));
    EXPECT_EQ("", Contains(page, "<input type='password' name='mPassword' id='mPassword' size='20' value='*****'/>"));
    // The comparison is turned round: an empty heading cell means that the type has no object
    // groups. The input itself is expected either way, as the next check shows.
    EXPECT_EQ(c.objectGroups, page.find("<th colspan='2' id='ObjectGroupText'></th>") == std::string::npos);
    EXPECT_EQ("", Contains(page, "name='mUseObjectGroups'"));
    EXPECT_EQ(c.advanced, page.find("name='advdata'") != std::string::npos);
    EXPECT_EQ(c.advanced, page.find("id='AdvancedButton'") != std::string::npos);
    EXPECT_EQ(c.counters, page.find("View ACL Counters") != std::string::npos);
    EXPECT_EQ(c.virtualDevices, page.find("id='addvirdevdiv'") != std::string::npos);
    // Expected for each type in the table, not just for iptables.
    EXPECT_EQ("", Contains(page, "<div id='iptablesInfo'>"));
    EXPECT_EQ(std::string::npos, page.find("stored-pass"));
    EXPECT_EQ(std::string::npos, page.find("stored-enable"));
    EXPECT_EQ("", Contains(page, "Device Setup: fw" + std::to_string(c.type)));
  }
  // Only the methods the family supports, and nothing that cannot reach it.
  EXPECT_EQ("SSH;SSH+TFTP;SSH+SCP;SSH+SCP Client;", Options(Show(StoredDevice("ios").ID()), "mProto"));
}

// A posted mask keeps the stored password; any other text, the empty one
// too, replaces it. The credentials of the other modes stay as stored.
TEST_F(EditDevicePageTest, TheMaskKeepsStoredPasswords) {
  struct Case {
    const char* what;
    PostedFields changes;
    std::string login, password, enable;
    int mode;
  };
  // Columns are the changes, then the stored login, password, enable password and mode expected
  // afterwards. In the last case "-" drops auth_group, so the form names no mode: the stored mode
  // stays and even the emptied password is ignored.
  const std::vector<Case> cases = {
      {"unchanged", {}, "oper", "stored-pass", "stored-enable", kAuthStatic},
      {"password emptied", {{"mPassword", ""}}, "oper", "", "stored-enable", kAuthStatic},
      {"both typed", {{"mPassword", "new-pass"}, {"mEnablePass", "new-en"}}, "oper", "new-pass", "new-en", kAuthStatic},
      {"global ignores the fields", {{"auth_group", "auth_global"}, {"mLoginName", "x"}, {"mPassword", "y"}},
       "oper", "stored-pass", "stored-enable", kAuthGlobal},
      {"prompt ignores the fields", {{"auth_group", "auth_prompt"}, {"mPassword", ""}}, "oper", "stored-pass",
       "stored-enable", kAuthPrompt},
      {"no mode changes nothing", {{"auth_group", "-"}, {"mPassword", ""}}, "oper", "stored-pass", "stored-enable",
       kAuthStatic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has a device of its own, named after the case, so a password replaced by one post
    // cannot affect the next.
    const Device device = StoredDevice(std::string("mask ") + c.what);
    const std::string page = Post(device.ID(), FormOf(device, c.changes));
    EXPECT_EQ("", Contains(page, "Record Saved")) << page;
    const Device saved = Reloaded(device.ID());
    EXPECT_EQ(c.login, saved.LocalLoginName());
    EXPECT_EQ(c.password, saved.LocalPassword());
    EXPECT_EQ(c.enable, saved.LocalEnablePass());
    EXPECT_EQ(c.mode, saved.AuthType());
  }
  // Static to Global and back: the login name shows and works again.
  Device device = StoredDevice("round trip");
  Post(device.ID(), FormOf(device, {{"auth_group", "auth_global"}}));
  device = Reloaded(device.ID());
  // The login name is still shown while the mode is Global, which is what lets the next post send
  // it back.
  std::string page = Show(device.ID());
  EXPECT_TRUE(Checked(page, "authtypeglobal"));
  EXPECT_EQ("oper", FieldValue(page, "mLoginName"));
  // This posts only masks, so the passwords can come back only if the save in mode Global left
  // them stored.
  Post(device.ID(), FormOf(device, {{"auth_group", "auth_static"}}));
  device = Reloaded(device.ID());
  EXPECT_EQ(kAuthStatic, device.AuthType());
  EXPECT_EQ("stored-pass", device.LocalPassword());
  EXPECT_EQ("stored-enable", device.LocalEnablePass());
}

// Stored passwords are never sent to a host the editor named without
// typing them: a mask posted with a new address, type or protocol is
// refused in mode Static, and in the other modes the unused passwords go.
TEST_F(EditDevicePageTest, AMovedDeviceNeedsItsPasswordsAgain) {
  struct Case {
    const char* what;
    PostedFields changes;
    bool saved;
    std::string password, enable;
  };
  // A refusal covers the whole post: with a new address and only "p2" typed, the enable password
  // is still a mask, so not even "p2" is stored. An emptied field counts as typed and clears the
  // password. Renaming alone does not change where the passwords go, so there the masks are
  // accepted.
  const std::vector<Case> cases = {
      {"new address, mask", {{"mAddress", "10.9.9.9"}}, false, "stored-pass", "stored-enable"},
      {"new type, mask", {{"mType", "5"}}, false, "stored-pass", "stored-enable"},
      {"new protocol, mask", {{"mProto", "5"}}, false, "stored-pass", "stored-enable"},
      {"new address, password only", {{"mAddress", "10.9.9.9"}, {"mPassword", "p2"}}, false, "stored-pass",
       "stored-enable"},
      {"new address, both typed", {{"mAddress", "10.9.9.9"}, {"mPassword", "p2"}, {"mEnablePass", "e2"}}, true, "p2",
       "e2"},
      {"new address, both emptied", {{"mAddress", "10.9.9.9"}, {"mPassword", ""}, {"mEnablePass", ""}}, true, "", ""},
      // Junos has no enable password: the stored one goes with the move.
      {"type without enable", {{"mType", "1"}, {"mPassword", "p2"}}, true, "p2", ""},
      {"global mode", {{"mAddress", "10.9.9.9"}, {"auth_group", "auth_global"}}, true, "", ""},
      {"prompt mode", {{"mAddress", "10.9.9.9"}, {"auth_group", "auth_prompt"}}, true, "", ""},
      {"same address", {{"mName", "renamed"}}, true, "stored-pass", "stored-enable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Device device = StoredDevice(std::string("moved ") + c.what);
    const std::string page = Post(device.ID(), FormOf(device, c.changes));
    // The request to type the password again and "Record Saved" exclude each other: each case must
    // show exactly one of them.
    EXPECT_EQ(!c.saved, page.find("Enter the password again for the new address") != std::string::npos) << page;
    EXPECT_EQ(c.saved, page.find("Record Saved") != std::string::npos);
    const Device stored = Reloaded(device.ID());
    // Cases that change only the type, protocol or name have no address of their own and expect
    // the stored one.
    const std::string posted = c.changes.count("mAddress") != 0 ? c.changes.at("mAddress") : "10.1.1.1";
    EXPECT_EQ(c.saved ? posted : "10.1.1.1", stored.Address());
    EXPECT_EQ(c.password, stored.LocalPassword());
    EXPECT_EQ(c.enable, stored.LocalEnablePass());
    // A refused post is shown again as posted.
    EXPECT_EQ(posted, FieldValue(page, "mAddress"));
  }
}

// A new device starts from the user's remembered settings; its first save
// remembers its own, a later save of any device does not.
TEST_F(EditDevicePageTest, NewDevicesUseAndRecordTheUsersDefaults) {
  // Nothing has been remembered for the user yet, so the form shows its starting values.
  std::string page = Show(-1);
  EXPECT_EQ("", Contains(page, "Add New Device"));
  EXPECT_EQ("Cisco IOS", Selected(page, "mType"));
  EXPECT_EQ("SSH", Selected(page, "mProto"));
  EXPECT_TRUE(Checked(page, "authtypestatic"));
  EXPECT_EQ("5 min", FieldValue(page, "deviceTO"));
  EXPECT_EQ("30 min", FieldValue(page, "trackerInterval"));
  EXPECT_FALSE(Checked(page, "mUseObjectGroups"));
  EXPECT_EQ(std::string::npos, page.find("Interfaces")) << "a new device has no navigation rows";

  // This device is never saved; it only supplies FormOf with the fields of an empty form. The post
  // below has an empty query, which makes it the save of a new device.
  Device fresh;
  page = Request("editdevice", "",
                 Posted(FormOf(fresh, {{"folder", "edge/"},
                                       {"mName", "j1"},
                                       {"mAddress", "192.0.2.7"},
                                       {"mType", "1"},
                                       {"mProto", "5"},
                                       {"auth_group", "auth_prompt"},
                                       {"deviceTO", "30 sec"},
                                       {"trackerInterval", "2 hours"}})));
  EXPECT_EQ("", Contains(page, "Record Saved"));
  EXPECT_EQ("", Contains(page, "Device Setup: j1"));
  // The stored name joins the folder "edge/" and the description "j1". The id is needed because
  // after the first save the form's links and its action must name the new record, so that saving
  // again updates it.
  const int id = std::stoi(Query("SELECT id FROM devices WHERE mName='edge/j1'"));
  EXPECT_EQ("", Contains(page, "page=edittarget&#38;device=" + std::to_string(id)));
  EXPECT_EQ("", Contains(page, "action='vantrel?depth=0&#38;device=" + std::to_string(id) + "&#38;page=editdevice'"));
  const Device saved = Reloaded(id);
  // The posted "30 sec" is stored as "1 min". The remembered default checked below is this stored
  // value, not the text that was typed.
  EXPECT_EQ("1 min", saved.Timeout());

  page = Show(-1);
  EXPECT_EQ("Juniper Junos", Selected(page, "mType"));
  EXPECT_EQ("SSH+SCP", Selected(page, "mProto"));
  EXPECT_TRUE(Checked(page, "authtypeprompt"));
  EXPECT_EQ("1 min", FieldValue(page, "deviceTO"));
  EXPECT_EQ("2 hours", FieldValue(page, "trackerInterval"));

  // This device was stored without the form, so the post below is a later save. It changes the
  // type, so both passwords are emptied: masks would have it refused. Type 4 must then not replace
  // the remembered Juniper Junos.
  const Device other = StoredDevice("other");
  Post(other.ID(), FormOf(other, {{"mType", "4"}, {"mPassword", ""}, {"mEnablePass", ""}}));
  EXPECT_EQ("Juniper Junos", Selected(Show(-1), "mType"));
}

// An invalid address saves nothing and shows the form as posted, for a new
// device as for a stored one.
TEST_F(EditDevicePageTest, AnInvalidAddressSavesNothing) {
  Device fresh;
  std::string page = Request("editdevice", "",
                             Posted(FormOf(fresh, {{"folder", "lab"},
                                                   {"mName", "r<1>"},
                                                   {"mAddress", "not an address"},
                                                   {"mType", "4"},
                                                   {"mLoginName", "typed"}})));
  EXPECT_EQ("", Contains(page, "Invalid Device Address"));
  EXPECT_EQ(std::string::npos, page.find("Record Saved"));
  EXPECT_EQ(0, Devices());
  // The folder comes back with a closing slash although "lab" was posted and nothing was saved.
  EXPECT_EQ("lab/", FieldValue(page, "folder"));
  EXPECT_EQ("r&#60;1&#62;", FieldValue(page, "mName"));
  EXPECT_EQ("not an address", FieldValue(page, "mAddress"));
  EXPECT_EQ("typed", FieldValue(page, "mLoginName"));
  EXPECT_EQ("Netscreen", Selected(page, "mType"));

  const Device device = StoredDevice("kept");
  // An empty address is as invalid as a malformed one. The new name in the same post must show in
  // the form but not reach the record.
  page = Post(device.ID(), FormOf(device, {{"mAddress", ""}, {"mName", "changed"}}));
  EXPECT_EQ("", Contains(page, "Invalid Device Address"));
  EXPECT_EQ("changed", FieldValue(page, "mName"));
  EXPECT_EQ("kept", Reloaded(device.ID()).Name());
  EXPECT_EQ("10.1.1.1", Reloaded(device.ID()).Address());
}

// The folder of a new device placed from the tree, and the name a posted
// folder and description make.
TEST_F(EditDevicePageTest, FoldersMakeTheName) {
  const Device sibling = StoredDevice("DMZ/Engineering/router1");
  // The depth says how many leading folders of the sibling's name to take: 1 gives "DMZ/", 2 gives
  // "DMZ/Engineering/". A depth beyond the folders there are, here 5, gives them all and leaves
  // out "router1".
  for (const auto& depth : std::vector<std::pair<int, std::string>>{
           {1, "DMZ/"}, {2, "DMZ/Engineering/"}, {5, "DMZ/Engineering/"}}) {
    const std::string page = Show(sibling.ID(), "&depth=" + std::to_string(depth.first));
    EXPECT_EQ(depth.second, FieldValue(page, "folder")) << depth.first;
    EXPECT_EQ("", FieldValue(page, "mName"));
    EXPECT_EQ("", Contains(page, "Add New Device"));
    // The sibling only lends its folder. The form must post to device -1 with depth 0, or saving
    // it would overwrite the sibling.
    EXPECT_EQ("", Contains(page, "action='vantrel?depth=0&#38;device=-1&#38;page=editdevice'"));
  }
  // A folder source that does not load: no form.
  EXPECT_EQ(std::string::npos, Show(987654, "&depth=1").find("name='update'"));
  // Without a depth the id names the device to edit; when it does not load there is no form
  // either, only the message that names it.
  EXPECT_EQ(std::string::npos, Show(987654).find("name='update'"));
  EXPECT_EQ("", Contains(Show(987654), "Device id 987654 not found"));

  // Slashes around the folder are dropped and one is put before the description, so "DMZ" and
  // "/DMZ/" give the same name. A lone "/" means no folder. A slash within the description is kept
  // and makes a deeper folder.
  const std::vector<std::pair<PostedFields, std::string>> names = {
      {{{"folder", "DMZ"}, {"mName", "fw1"}}, "DMZ/fw1"},
      {{{"folder", "/DMZ/"}, {"mName", "fw1"}}, "DMZ/fw1"},
      {{{"folder", ""}, {"mName", "fw1"}}, "fw1"},
      {{{"folder", "/"}, {"mName", "fw1"}}, "fw1"},
      {{{"folder", "DMZ"}, {"mName", "deep/fw1"}}, "DMZ/deep/fw1"},
  };
  const Device device = StoredDevice("named");
  for (const auto& name : names) {
    // The Device in memory still has its first name on each pass, which does no harm because every
    // case replaces both folder and description.
    Post(device.ID(), FormOf(device, name.first));
    EXPECT_EQ(name.second, Reloaded(device.ID()).Name());
  }
  // The name is split at its last slash when shown, so "deep", typed as part of the description,
  // comes back as part of the folder.
  EXPECT_EQ("DMZ/deep/", FieldValue(Show(device.ID()), "folder"));
}

// The folder and description the form shows make the stored name again:
// saving the form unchanged renames no device, whatever its name holds
// besides the folders' "/".
TEST_F(EditDevicePageTest, AnUnchangedFormKeepsTheName) {
  // Only "/" may separate folders. If ":" or the backslash did so too, "site:r1" would come back
  // from an unchanged form under another name.
  for (const char* name : {"site:r1", "lab\\r2", "DMZ/edge:3", "DMZ/r4"}) {
    SCOPED_TRACE(name);
    const Device device = StoredDevice(name);
    // FieldValue does not undo the page's escaping, so the names here must be ones the page shows
    // unescaped; "r<1>" would be posted back changed.
    const std::string form = Show(device.ID());
    const std::string page =
        Post(device.ID(), FormOf(device, {{"folder", FieldValue(form, "folder")}, {"mName", FieldValue(form, "mName")}}));
    EXPECT_EQ("", Contains(page, "Record Saved"));
    EXPECT_EQ(name, Reloaded(device.ID()).Name());
  }
}

// A timeout or tracker interval that reads as no duration is refused, named
// as typed, instead of being dropped under "Record Saved".
TEST_F(EditDevicePageTest, AnUnreadableDurationIsRefused) {
  const Device device = StoredDevice("timed");
  const struct {
    const char* field;
    const char* text;
    const char* message;
  } cases[] = {
      {"deviceTO", "soon", "Unable to process Device Timeout: soon"},
      {"trackerInterval", "2 fortnights", "Unable to process Change Tracker Interval: 2 fortnights"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    // The new name goes along to show that the whole post is refused, not just the unreadable
    // field. As it is never stored, one device serves both cases.
    const std::string page = Post(device.ID(), FormOf(device, {{c.field, c.text}, {"mName", "renamed"}}));
    EXPECT_EQ("", Contains(page, c.message));
    EXPECT_EQ(std::string::npos, page.find("Record Saved")) << page;
    EXPECT_EQ("timed", Reloaded(device.ID()).Name());
    EXPECT_EQ(device.Timeout(), Reloaded(device.ID()).Timeout());
    EXPECT_EQ(device.TrackerInterval(), Reloaded(device.ID()).TrackerInterval());
  }
}

// A browser posts the advanced text's line ends as CR LF: a text of many
// lines that fits its column comes back whole from a save of the form.
TEST_F(EditDevicePageTest, TheBrowsersLineEndsDoNotCutTheAdvancedText) {
  std::string text;
  // Lines take 18 bytes with a one-digit number, 19 with two and 20 with three. The loop stops
  // after 103 lines at exactly 1950 bytes.
  for (int line = 0; text.size() < 1950; ++line) {
    text += "#note" + std::to_string(line) + "=" + std::string(10, 'x') + "\n";
  }
  // These 15 bytes make 1965 in all. The option stands last because a text that is cut short loses
  // its end first.
  text += "WriteMemory=no\n";
  std::string posted;  // percent-encoded as the browser sends it
  size_t characters = 0;
  // Counts the characters after decoding, where each line end is two. The 104 line ends turn 1965
  // into 2069, so the text fits 2048 as stored but not as posted; the two assertions below hold
  // the test to that.
  for (char c : text) {
    posted += c == '\n' ? std::string("%0D%0A") : std::string(1, c);
    characters += c == '\n' ? 2 : 1;
  }
  ASSERT_LE(text.size(), 2048u);
  ASSERT_GT(characters, 2048u);
  for (const char* action : {"Save", "Save Advanced"}) {
    SCOPED_TRACE(action);
    Device device = StoredDevice(std::string("long options ") + action);
    device.SetAdvanced(text);
    ASSERT_TRUE(Succeeded(device.Save()));
    // The advanced text is already percent-encoded, so it is added after FormOf, which would
    // escape it a second time.
    const std::string page = Post(device.ID(), FormOf(device, {{"action", action}}) + "&advdata=" + posted);
    EXPECT_EQ("", Contains(page, "Record Saved"));
    Device saved = Reloaded(device.ID());
    EXPECT_EQ(text, saved.Advanced());
    // The default passed is true, so false can only come from the last line of the text having
    // been kept and read.
    EXPECT_FALSE(saved.GetAdvanced().GetConfigBoolValue("WriteMemory", true));
  }
}

// Cancel leaves without a right; the actions' words; who may change what.
TEST_F(EditDevicePageTest, ActionsAndRights) {
  const Device device = StoredDevice("acted");
  Grant({});
  // The id belongs to no record, so Cancel must lead back to the tree without loading the device
  // as well as without a right.
  EXPECT_TRUE(Redirected(Post(987654, "action=Cancel")));
  EXPECT_EQ("", Contains(Show(device.ID()), AccessDeniedMessage()));

  Grant({"read device"});
  std::string page = Show(device.ID());
  EXPECT_EQ("", Contains(page, "name='update'"));
  page = Post(device.ID(), FormOf(device, {{"mName", "by reader"}}));
  EXPECT_EQ("", Contains(page, AccessDeniedMessage()));
  // A completed delete leads to the tree, so staying on the page shows the refusal. The reload
  // below also fails if the record is gone.
  EXPECT_FALSE(Redirected(Post(device.ID(), "action=Delete")));
  EXPECT_EQ("acted", Reloaded(device.ID()).Name());

  Grant({"read device", "write device"});
  Post(device.ID(), FormOf(device, {{"mName", "lower"}, {"action", "save"}}));
  EXPECT_EQ("lower", Reloaded(device.ID()).Name());
  // The case of the letters matters for this action: "save" and "delete" work in lower case, but
  // "save advanced" saves nothing, so the name stays "lower".
  page = Post(device.ID(), FormOf(device, {{"mName", "advanced lower"}, {"action", "save advanced"}}));
  EXPECT_EQ("lower", Reloaded(device.ID()).Name());
  EXPECT_EQ(std::string::npos, page.find("Record Saved"));
  Post(device.ID(), FormOf(device, {{"advdata", "useObjectGroupsForServices=1"}, {"action", "Save Advanced"}}));
  EXPECT_EQ("useObjectGroupsForServices=1", Reloaded(device.ID()).Advanced());
  // Delete of a device not yet saved only shows the form again.
  page = Request("editdevice", "", Posted("action=Delete"));
  EXPECT_EQ("", Contains(page, "Add New Device"));
  // The one row left is the device stored at the start, which the delete without an id must not
  // touch.
  EXPECT_EQ(1, Devices());
}

// A delete takes the device's interfaces, overrides, trackers and list with it.
TEST_F(EditDevicePageTest, DeleteTakesEverythingOnTheDevice) {
  const Device device = StoredDevice("doomed");
  // The control: it has an interface of the same name, which must outlive the delete.
  const Device other = StoredDevice("stays");
  SaveInterface(device.ID(), "ge0");
  SaveInterface(other.ID(), "ge0");
  // CreateOwnList puts the new list's id here. The assertion stops the test before -1 could be
  // written into the override row.
  int local = -1;
  ASSERT_TRUE(Succeeded(CreateOwnList(ACLListNetworkOverride, local)));
  Insert("device_overrides", "mDevice, mGlobal, mLocal",
         std::to_string(device.ID()) + ", " + std::to_string(NewDefinition(ACLListNetwork, "net")) + ", " +
             std::to_string(local));
  Insert("trackers", "mDevice", std::to_string(device.ID()));
  EXPECT_TRUE(Redirected(Post(device.ID(), "action=delete")));
  const std::string id = std::to_string(device.ID());
  EXPECT_EQ(0, CountRows("devices", "id=" + id));
  EXPECT_EQ(0, CountRows("interfaces", "mParent=" + id));
  // Counts cannot be negative, so a sum of 0 means both tables are empty. Counting whole tables is
  // enough because the other device has no rows in them.
  EXPECT_EQ(0, CountRows("device_overrides", "true") + CountRows("trackers", "true"));
  // The list's row is not removed but marked as deleted. Its id comes from the Device in memory,
  // since the device's own row is gone.
  EXPECT_EQ(1, CountRows("lists", "id=" + std::to_string(device.List()) + " AND deleted=1"));
  EXPECT_EQ(1, CountRows("interfaces", "mParent=" + std::to_string(other.ID())));
}

// The rows below the form: plain interfaces, each virtual device once,
// overrides and trackers named as the browser shows them.
TEST_F(EditDevicePageTest, TheRowsOfWhatHangsOffTheDevice) {
  const Device device = StoredDevice("hub");
  int firstOfCtx = -1;
  // The interfaces are saved in reverse name order, so the page cannot pass by listing them as
  // stored. "CTX" and "Ctx" differ only in case and count as one virtual device, shown in the
  // spelling of its first interface by name, "b". An empty virtual device makes a plain interface.
  for (const auto& member : std::vector<std::pair<const char*, const char*>>{
           {"d", "other"}, {"c", "CTX"}, {"b", "Ctx"}, {"a<plain>", ""}}) {
    Interface iface;
    iface.SetParent(device.ID());
    iface.SetName(member.first);
    iface.SetVirtualDevice(member.second);
    ASSERT_TRUE(Succeeded(iface.Save()));
    if (std::string(member.first) == "b") firstOfCtx = iface.ID();
  }
  int local = -1;
  ASSERT_TRUE(Succeeded(CreateOwnList(ACLListNetworkOverride, local)));
  Insert("device_overrides", "mDevice, mGlobal, mLocal",
         std::to_string(device.ID()) + ", " + std::to_string(NewDefinition(ACLListNetwork, "R&D <lab>")) + ", " +
             std::to_string(local));
  const int stored = NewDefinition(0, "edge in");
  // The remote list is left empty, which the page has to show as "*no name set*".
  Insert("trackers", "mDevice, mList, mRemoteList", std::to_string(device.ID()) + ", " + std::to_string(stored) + ", ''");

  const std::string page = Show(device.ID());
  EXPECT_EQ("a&#60;plain&#62; ", TextsAfter(page, "alt='Interface' /> "));
  EXPECT_EQ("Ctx other ", TextsAfter(page, "alt='Virtual Device' /> "));
  // The link to a virtual device carries the id of its first interface by name, "b", although "c"
  // was stored earlier.
  EXPECT_EQ("", Contains(page, "page=virtualdevicepage&#38;device=" + std::to_string(device.ID()) + "&#38;target=" +
                                   std::to_string(firstOfCtx)));
  EXPECT_EQ("", Contains(page, ">R&#38;D &#60;lab&#62;</a>"));
  EXPECT_EQ("", Contains(page, ">edge in is tracking device list: *no name set*</a>"));
  EXPECT_EQ("", Contains(page, "page=importerpage1&#38;fromdevice=" + std::to_string(device.ID())));
  EXPECT_EQ("", Contains(page, "page=config&#38;device=" + std::to_string(device.ID()) + "&#38;target=-1"));
  // The form for adding a virtual device appears once, not once for each of the two virtual
  // devices listed.
  EXPECT_EQ(1, Occurrences(page, "<!--end add virtual device form-->"));
}

}  // namespace
