/*
 * Checks two things the web service publishes: its table of operations with the rights each one
 * asks for, and the address given to clients. The table is compared row by row, in order, with a
 * list written out here, so a new, moved or changed operation has to be entered in both. The
 * address is worked out from a made-up CGI environment and one setting.
 */
#include "soap/WebServices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/cpConfig.h"
#include "tests/web/WebTest.h"
#include "web/CgiEnv.h"
#include "web/Request.h"

namespace {

// Each row names the operation it makes, and asks for the rights of the page
// that shows the same data.
TEST(WebServicesTest, EveryOperationRowNamesItsOperationAndItsRights) {
  struct Expected {
    const char* name;
    const char* object;
    const char* rights;  // joined by "+"; empty for Login, which needs no session
  };
  const Expected expected[] = {
      {"Login", nullptr, ""},           {"Logout", nullptr, ""},
      {"GetDeviceInfo", "device", "read"}, {"GetInterfaceInfo", "device", "read"},
      {"GetListInfo", "acl", "read"},    {"GetConfig", "device", "read+sync"},
      {"GetACL", "acl", "read"},         {"CompareACL", "acl", "read"},
      {"GetACLHistory", "acl", "read"},  {"GetDeployHistory", "device", "read"},
      {"SetACL", "acl", "write"},        {"AddEntry", "acl", "write"},
      {"RemoveEntry", "acl", "write"},
  };
  size_t count = 0;
  const WebServiceOperation* rows = WebServiceOperations(count);
  // Stops the test on a different number of rows, since the loop indexes expected with the table's
  // count.
  ASSERT_EQ(sizeof expected / sizeof expected[0], count);
  for (size_t i = 0; i < count; ++i) {
    const WebServiceOperation& row = rows[i];
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(expected[i].name, row.name);
    // create() hands over a new object, which is freed here at the end of each round.
    std::unique_ptr<WSDLFunc> made(row.create());
    EXPECT_EQ(row.name, made->Name());
    // Login is the first row and the only one that needs no session.
    EXPECT_EQ(i != 0, row.access.session);
    std::string rights;
    // Unused places in the rights are null and skipped; "read" and "sync" join to "read+sync".
    for (const char* right : row.access.rights) {
      if (right) rights += (rights.empty() ? "" : "+") + std::string(right);
    }
    EXPECT_EQ(expected[i].rights, rights);
    if (expected[i].object) { EXPECT_STREQ(expected[i].object, row.access.object); }
    // Exactly the operations whose sole right is write must be marked as writing.
    EXPECT_EQ(rights == "write", row.writes);
  }
}

// The address a client is sent to is the server's own or the configured one,
// whatever Host the request named.
TEST(WebServicesTest, TheAddressComesFromTheSettingOrTheServersOwnAddress) {
  const cpConfig saved = gConfig;
  struct Case {
    std::initializer_list<const char*> environment;
    const char* setting;
    const char* address;
  };
  // The port is left out when it is the scheme's default, 80 for http and 443 for https, while
  // 8080 stays. An IPv6 address is put in brackets, and the slash ending the configured address is
  // not doubled.
  const Case cases[] = {
      {{"HTTP_HOST=evil.example", "SERVER_NAME=evil.example", "SERVER_ADDR=192.0.2.1", "SERVER_PORT=80"}, "",
       "http://192.0.2.1/cgi-bin/vantrel?page=wsapi"},
      {{"SERVER_NAME=evil.example", "SERVER_ADDR=127.0.0.1", "SERVER_PORT=8080"}, "",
       "http://127.0.0.1:8080/cgi-bin/vantrel?page=wsapi"},
      {{"HTTPS=on", "SERVER_ADDR=::1", "SERVER_PORT=443"}, "", "https://[::1]/cgi-bin/vantrel?page=wsapi"},
      {{"SERVER_NAME=evil.example", "SERVER_ADDR=192.0.2.1", "SERVER_PORT=80"}, "https://acl.example.net/",
       "https://acl.example.net/cgi-bin/vantrel?page=wsapi"},
  };
  for (const Case& c : cases) {
    OwnRequest own;
    ASSERT_TRUE(ParseEnvironment(own.env, c.environment));
    gConfig.SetConfigValue("WebServiceBaseAddress", c.setting);
    EXPECT_EQ(c.address, WebServiceAddress(own.request));
  }
  gConfig = saved;
}

}  // namespace
