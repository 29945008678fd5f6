/*
 * Exercises the notification settings: the event masks for mail and SNMP, the SNMP switch, and the
 * address list with its test message. Post sends one command with its form; System then reads the
 * saved "system settings" record, while Ticked reads the check boxes back out of the HTML, so
 * storage and display are checked separately. Settings carry over from one request to the next
 * within a test, so the order of the case rows matters. The mail test also needs a working
 * sendmail peer and is skipped without root.
 */
#include "pages/admin/AdminNotifyPage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/pages/admin/AdminPagesTest.h"
#include "tests/records/NotifyPeers.h"

namespace {

class AdminNotifyPageTest : public AdminPagesTest {
 protected:
  // The action field is added even to an empty form, so "no box ticked" still arrives as a posted
  // form with a token.
  static std::string Post(const std::string& command, const std::string& form) {
    return Page("adminnotify", "cmd=" + command, form + "&action=Update");
  }
  static std::string System(const std::string& key) { return Stored("system settings", key); }
  // The names of the checked boxes of the grid that begins with the heading.
  static std::string Ticked(const std::string& page, const std::string& heading) {
    // The search stops at the first "</form>" after the heading, which keeps the two grids apart.
    // The mark ends just before the event number, so the text up to the next quote is that number:
    // name='Event7' gives "7". A heading that is not found gives an empty string, as does a grid
    // with no ticked box.
    size_t at = page.find(heading);
    size_t end = page.find("</form>", at);
    std::string ticked;
    const std::string mark = "checked='checked' name='Event";
    for (at = page.find(mark, at); at < end; at = page.find(mark, at + 1))
      ticked += (ticked.empty() ? "" : ",") + page.substr(at + mark.size(), page.find('\'', at + mark.size()) - at - mark.size());
    return ticked;
  }
};

const char kMailGrid[] = "Email Notifications will be sent for these events:";
const char kSnmpGrid[] = "SNMP Notifications will be sent for these events:";

TEST_F(AdminNotifyPageTest, EventMasksFollowTheTickedBoxes) {
  std::string all;
  // Builds "0,1,...,31", one number for each bit of a 32-bit mask. With no mask stored, both grids
  // must show every event ticked.
  for (int n = 0; n < 32; ++n) all += (n ? "," : "") + std::to_string(n);
  std::string page = Page("adminnotify", "", "");
  EXPECT_EQ(all, Ticked(page, kMailGrid));
  EXPECT_EQ(all, Ticked(page, kSnmpGrid));
  EXPECT_TRUE(Has(page, "<tr><td width='225px'><label><input type='checkbox' checked='checked' name='Event0'/>Other "
                        "Event</label></td>\n<td width='225px'><label><input type='checkbox' checked='checked' "
                        "name='Event1'/>ACL Modified</label></td>\n"))
      << page;

  // The stored value is the sum of 1 << n over the ticked events: events 1 and 7 give 2 + 128 =
  // 130, events 0 and 2 give 1 + 4 = 5. Event 31 gives 2147483648, which fits only an unsigned
  // 32-bit value. On, YES and checked count as ticked; no and an empty value do not. A null
  // snmpTicked means that grid still has its default of all events.
  const struct {
    const char* command;
    const char* form;
    const char* key;
    const char* stored;
    const char* mailTicked;
    const char* snmpTicked;
  } cases[] = {
      {"events", "Event1=on&Event7=on", "EmailNotifications", "130", "1,7", nullptr},
      {"events", "Event1=On&Event7=YES&Event8=no&Event9=", "EmailNotifications", "130", "1,7", nullptr},
      {"events", "Event31=checked", "EmailNotifications", "2147483648", "31", nullptr},
      {"events", "", "EmailNotifications", "0", "", nullptr},
      {"snmpevents", "Event0=on&Event2=on", "SNMPNotifications", "5", "", "0,2"},
  };
  // The rows build on each other: the last mail row stores 0, which is why the SNMP row after it
  // expects an empty mail grid.
  for (const auto& c : cases) {
    page = Post(c.command, c.form);
    EXPECT_TRUE(Has(page, "Notification Settings Updated")) << c.form << page;
    EXPECT_EQ(c.stored, System(c.key)) << c.form;
    EXPECT_EQ(c.mailTicked, Ticked(page, kMailGrid)) << c.form;
    EXPECT_EQ(c.snmpTicked != nullptr ? c.snmpTicked : all, Ticked(page, kSnmpGrid)) << c.form;
  }
  // Saving the SNMP mask must leave the mail mask as it was.
  EXPECT_EQ("0", System("EmailNotifications"));
}

TEST_F(AdminNotifyPageTest, SnmpSwitchAndAFailedSave) {
  // An unticked box sends no field at all, so the empty form has to switch the setting off. That
  // row also leaves "0" stored, the value the refused save below must not change.
  const struct {
    const char* form;
    const char* stored;
    bool shownOn;
  } cases[] = {{"sendsnmp=on", "1", true}, {"sendsnmp=no", "0", false}, {"sendsnmp=Yes", "1", true}, {"", "0", false}};
  for (const auto& c : cases) {
    std::string page = Post("setsnmp", c.form);
    EXPECT_EQ(c.stored, System("SendSNMPNotify")) << c.form;
    EXPECT_EQ(c.shownOn, Has(page, "<input type='checkbox' checked=checked name='sendsnmp' />")) << c.form;
  }
  RefuseWrites("user_pref");
  std::string page = Post("setsnmp", "sendsnmp=on");
  AllowWrites("user_pref");
  EXPECT_TRUE(Has(page, "Error Updating Notification Settings")) << page;
  EXPECT_EQ("0", System("SendSNMPNotify"));
}

TEST_F(AdminNotifyPageTest, AddressesAreAddedSortedRemovedAndEscaped) {
  std::string page = Page("adminnotify", "", "");
  EXPECT_TRUE(Has(page, "No email addresses are currently configured for notifications.")) << page;
  page = Post("addemail", "address=zed%40example.com");
  EXPECT_TRUE(Has(page, "Address Added")) << page;
  EXPECT_TRUE(Has(page, "Email notifications will be sent to this address:")) << page;
  page = Post("addemail", "address=bob%40example.com%3B+amy%40example.com");
  EXPECT_EQ("amy@example.com,bob@example.com,zed@example.com", System("EmailNotificationList"));
  EXPECT_TRUE(Has(page, "Email notifications will be sent to these addresses:")) << page;
  size_t amy = page.find("<tr><td>amy@example.com&nbsp;");
  EXPECT_TRUE(amy != std::string::npos && amy < page.find("<tr><td>bob@") && page.find("<tr><td>bob@") < page.find("<tr><td>zed@"))
      << page;
  // Test and delete are posted forms, the address in a field of its own.
  for (const char* command : {"testemail", "removeemail"}) {
    // The ampersand in the action attribute is expected as &#38;. The first match belongs to amy,
    // whose row comes first in the sorted list.
    size_t start = page.find(std::string("<form class='addressaction' method='post' action='vantrel?page=adminnotify&#38;cmd=") +
                             command + "'>");
    ASSERT_NE(std::string::npos, start) << command << page;
    std::string form = page.substr(start, page.find("</form>", start) - start);
    EXPECT_TRUE(Has(form, "<input type='hidden' name='address' value='amy@example.com'/>")) << form;
    // Without the token in the form, the post it sends would fail the dispatcher's check.
    EXPECT_TRUE(Has(form, "name='csrf_token'")) << form;
  }

  EXPECT_TRUE(Has(Post("addemail", "address=not+an+address"), "Invalid Email Address"));
  // Removing an address that is not listed is reported as an error, and the list checked below has
  // lost only bob.
  EXPECT_TRUE(Has(Post("removeemail", "address=nobody%40example.com"), "Error Removing Address"));
  EXPECT_TRUE(Has(Post("removeemail", "address=bob%40example.com"), "Address Removed"));
  EXPECT_EQ("amy@example.com,zed@example.com", System("EmailNotificationList"));
  // Removing is no link: a GET changes nothing.
  page = Page("adminnotify", "cmd=removeemail&address=amy%40example.com", "");
  EXPECT_FALSE(Has(page, "Address Removed")) << page;
  EXPECT_EQ("amy@example.com,zed@example.com", System("EmailNotificationList"));

  // A list edited by hand may hold anything: it is shown as text.
  Query("TRUNCATE user_pref");
  // Store writes through Settings and not through the page, so the address check that refused "not
  // an address" does not apply.
  Store("system settings", "EmailNotificationList=<script>x</script>@evil.example,amy@example.com\n");
  page = Page("adminnotify", "", "");
  EXPECT_FALSE(Has(page, "<script>x")) << page;
  EXPECT_TRUE(Has(page, "<tr><td>&#60;script&#62;x&#60;/script&#62;@evil.example&nbsp;")) << page;
}

TEST_F(AdminNotifyPageTest, ChangesNeedWriteAdmin) {
  Grant({"read admin"});
  std::string page = Page("adminnotify", "", "");
  EXPECT_TRUE(Has(page, kMailGrid)) << page;
  page = Post("events", "Event1=on");
  EXPECT_TRUE(Has(page, "Administratively denied")) << page;
  // A refused command returns the denial in place of the form, even to a user who may read the
  // page.
  EXPECT_FALSE(Has(page, kMailGrid)) << page;
  EXPECT_EQ("<none>", System("EmailNotifications"));
}

// Test mail goes to the sink through sendmail, and only to listed addresses.
TEST_F(AdminNotifyPageTest, TestMessageGoesOnlyToAListedAddress) {
  if (geteuid() != 0) GTEST_SKIP() << "the mail peers need root";
  notifypeers::MailPeers mail;
  ASSERT_TRUE(mail.Ready()) << mail.Diagnostics();
  // Points the page at the peer's sendmail command; TearDown puts the configuration back.
  gConfig.SetConfigValue("sendmail", mail.Sendmail());
  Store("system settings", "EmailNotificationList=ops@example.com\n");
  const std::string kept = System("EmailNotificationList");

  std::string page = Post("testemail", "address=ops%40example.com");
  EXPECT_TRUE(Has(page, "Test Message Sent")) << page << mail.Diagnostics();
  // This has to be an ASSERT, because the next line reads the first message and there may be none.
  ASSERT_EQ(1u, mail.Messages().size()) << mail.Diagnostics();
  EXPECT_EQ("ops@example.com", mail.Messages()[0].headers["X-RcptTo"]);
  // Drops the delivered message, so the emptiness checks below see only what the refused requests
  // send.
  mail.Clear();

  // The second case names a listed address, so what stops it is that the command comes in the
  // query without a posted form.
  const struct {
    const char* name;
    std::string query;
    std::string form;
  } refused[] = {
      {"unlisted", "cmd=testemail", "address=stranger%40example.com&action=Test"},
      {"in a link", "cmd=testemail&address=ops%40example.com", ""},
  };
  for (const auto& r : refused) {
    page = Page("adminnotify", r.query, r.form);
    EXPECT_FALSE(Has(page, "Test Message Sent")) << r.name << page;
    EXPECT_TRUE(mail.Messages().empty()) << r.name;
  }
  EXPECT_TRUE(Has(Page("adminnotify", "cmd=testemail", "address=stranger%40example.com&action=Test"),
                  "Error Sending Test Message"));
  EXPECT_EQ(kept, System("EmailNotificationList"));
}

}  // namespace
