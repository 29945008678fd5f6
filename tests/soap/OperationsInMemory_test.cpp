// Every operation of the web service answered for a request built in memory:
// no CGI process, no environment, no body read from standard input.
#include <gtest/gtest.h>

#include <string>

#include "base/cpConfig.h"
#include "db/Schema.h"
#include "records/AppList.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "records/ListStorage.h"
#include "soap/WSDLBuilder.h"
#include "soap/WebServices.h"
#include "tests/base/ResultAssert.h"
#include "tests/records/RecordsTest.h"
#include "tests/soap/SoapTest.h"
#include "tests/web/WebTest.h"
#include "web/Request.h"

namespace {

// Answer's operations reach this function only through the registerSchema pointer that SetUp
// places in the web service parts.
void RegisterRecords(SchemaFactory& factory) {
  factory.Register(new AppList());
  factory.Register(new Device());
  factory.Register(new Interface());
}

// The configuration and the web service parts are process-wide, so the fixture copies both before
// changing them and puts them back afterwards. Each test starts with a newly saved two-address
// list, whose ID is kept as text for splicing into the XML.
class OperationsInMemoryTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    mSaved = gConfig;
    mSavedParts = GetWebServiceParts();
    // Sessions have tests of their own; here every operation runs as the test's login.
    gConfig.SetConfigValue("WebServiceAuth", "false");
    WebServiceParts parts;
    parts.registerSchema = RegisterRecords;
    SetWebServiceParts(parts);
    // The ID is read only after SaveACL has succeeded. If the save fails, the ASSERT leaves SetUp
    // and the test body is skipped, but TearDown still runs; the copies taken above are by then
    // complete.
    AppList list = MakeList(ACLListACL, "inmemory", {"10.0.0.1", "10.0.0.2"});
    ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
    mList = std::to_string(list.ID());
  }
  void TearDown() override {
    SetWebServiceParts(mSavedParts);
    gConfig = mSaved;
    RecordsTest::TearDown();
  }

  // The answer envelope of the operation, run for a request held in memory.
  static std::string Answer(const std::string& operation, std::string& fault) {
    // Request and builder are new for each call, so a fault read from the builder belongs to this
    // operation alone. A failed EXPECT_TRUE does not stop the function: the caller still gets the
    // fault and the output to report.
    OwnRequest own;
    ParseEnvironment(own.env, {"SERVER_ADDR=127.0.0.1", "SERVER_PORT=8080"});
    WSDLBuilder b;
    RegisterWebServiceFunctions(own.request, b);
    std::string out;
    EXPECT_TRUE(b.ProcessRequest(own.request, out, Envelope("<e:Body>" + operation + "</e:Body>")));
    fault = b.FaultString();
    return out;
  }

  std::string mList;
  cpConfig mSaved;
  WebServiceParts mSavedParts;
};

TEST_F(OperationsInMemoryTest, EveryOperationAnswersARequestBuiltInMemory) {
  const struct {
    std::string operation;
    const char* answered;  // a part of the response
  } cases[] = {
      {"<Login><login>tester</login><password>x</password></Login>", "LoginResponse"},
      {"<GetDeviceInfo/>", "GetDeviceInfoResponse"},
      {"<GetInterfaceInfo/>", "GetInterfaceInfoResponse"},
      {"<GetListInfo/>", "inmemory"},
      {"<GetACL><ID>" + mList + "</ID></GetACL>", "10.0.0.2"},
      {"<CompareACL><ACLBeforeID>" + mList + "</ACLBeforeID><ACLAfterID>" + mList + "</ACLAfterID></CompareACL>",
       "AfterListData"},
      {"<GetACLHistory><ACLID>" + mList + "</ACLID></GetACLHistory>", "GetACLHistoryResponse"},
      {"<GetDeployHistory/>", "GetDeployHistoryResponse"},
      {"<AddEntry><ID>" + mList + "</ID><entry><rule>Permit</rule><protocol>tcp</protocol>"
       "<destination>10.1.1.1/32</destination></entry></AddEntry>",
       "AddEntryResponse"},
      {"<RemoveEntry><ID>" + mList + "</ID><index>0</index></RemoveEntry>", "RemoveEntryResponse"},
      {"<SetACL><ListData><ID>" + mList + "</ID><ruleList><ID>" + mList +
           "</ID><comment>inmemory</comment></ruleList></ListData></SetACL>",
       "SetACLResponse"},
      {"<Logout/>", "LogoutResponse"},
  };
  for (const auto& c : cases) {
    std::string fault;
    const std::string answer = Answer(c.operation, fault);
    // A response name alone is not enough: the fault must be empty too. Both checks print the
    // operation, since the loop carries on after a failure.
    EXPECT_EQ("", fault) << c.operation;
    EXPECT_NE(std::string::npos, answer.find(c.answered)) << c.operation << ": " << answer;
  }
}

// HTTPS=on selects the https scheme, and the IPv6 address ::1 gains brackets so that its colons
// stay apart from the one before port 8443.
TEST_F(OperationsInMemoryTest, TheAddressComesFromTheRequestHandedIn) {
  OwnRequest own;
  ParseEnvironment(own.env, {"HTTPS=on", "SERVER_ADDR=::1", "SERVER_PORT=8443"});
  EXPECT_EQ("https://[::1]:8443/cgi-bin/vantrel?page=wsapi", WebServiceAddress(own.request));
}

}  // namespace
