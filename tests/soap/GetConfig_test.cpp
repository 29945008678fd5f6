// GetConfig against a router of the device bench, through the operation's
// request frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cpConfig.h"
#include "soap/InfoOperations.h"
#include "tests/devices/CiscoTestUtil.h"
#include "web/Request.h"

namespace {

class GetConfigBenchTest : public CiscoBenchTest {
 protected:
  void SetUp() override {
    CiscoBenchTest::SetUp();
    mSavedConfig = gConfig;
    // The session check has tests of its own; here it stays out of the way.
    gConfig.SetConfigValue("WebServiceAuth", "false");
  }
  void TearDown() override {
    gConfig = mSavedConfig;
    CiscoBenchTest::TearDown();
  }

  // The router answers "show running-config" with these lines.
  void ServeConfig(const std::vector<std::string>& lines) {
    std::string rule = "on enable is \"show running-config\"\n";
    for (const std::string& line : lines) rule += "  say \"" + line + "\"\n";
    Bench().UseScenario(mAddress, rule + DeviceBench::ReadFile(std::string(VANTREL_TEST_DATA) + "/devices/ios.scn"));
  }

  // The configData of the answer, or "fault: " and the fault's text.
  std::string ConfigOf(int id) {
    OwnRequest own;
    WSDLBuilder b;
    b.Push(new GetConfig);
    std::string out;
    EXPECT_TRUE(b.ProcessRequest(own.request, out, "<e:Envelope xmlns:e='http://schemas.xmlsoap.org/soap/envelope/'><e:Body>"
                                      "<GetConfig><ID>" + std::to_string(id) + "</ID></GetConfig></e:Body></e:Envelope>"));
    if (b.HasErr()) return "fault: " + b.FaultString();
    DOMSupport answer;
    EXPECT_TRUE(answer.Parse(out, false)) << out;
    DOMElement* data = FirstElementByNameNS(answer.GetRootElement(), kServiceNamespace, "configData");
    return data ? StringFromNodeText(data) : "no configData in " + out;
  }

  cpConfig mSavedConfig;
};

TEST_F(GetConfigBenchTest, AnswersTheConfigurationWithALineFeedBetweenLines) {
  ServeConfig({"hostname edge1", "interface Gi0/0", " ip access-group edge_a in"});
  Device device = MakeDevice(0, {});
  EXPECT_EQ(ConfigOf(device.ID()), "hostname edge1\ninterface Gi0/0\n ip access-group edge_a in");
}

TEST_F(GetConfigBenchTest, AFailedSessionIsAServerFault) {
  ServeConfig({"hostname edge1"});
  Device device = MakeDevice(0, DeviceSpec().Enable("not-the-secret"));
  EXPECT_EQ(ConfigOf(device.ID()), "fault: Could not load config");
}

}  // namespace
