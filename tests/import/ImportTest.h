#ifndef VANTREL_TESTS_IMPORT_IMPORTTEST_H
#define VANTREL_TESTS_IMPORT_IMPORTTEST_H

#include <string>
#include <vector>

#include "base/cpBuffer.h"
#include "records/ListStorage.h"
#include "tests/devices/CiscoTestUtil.h"
#include "translate/ACLImport.h"
#include "tests/base/ResultAssert.h"

using ConfigLines = std::vector<std::string>;

// Configurations come from routers of the device bench: a test gives the
// lines a router answers to "show running-config".
class ImportBenchTest : public CiscoBenchTest {
 protected:
  // The device at address, emulating the family, answers with these lines
  // from now on.
  void Serve(const std::string& address, const ConfigLines& config, const std::string& family = "ios") {
    std::string rule = "on enable is \"show running-config\"\n";
    for (const std::string& line : config) rule += "  say \"" + line + "\"\n";
    Bench().UseScenario(address, rule + DeviceBench::ReadFile(std::string(VANTREL_TEST_DATA) + "/devices/" + family +
                                                               ".scn"));
  }
  // The configuration text as a device session reads it from the bench router.
  cpBuffer ReadConfig(const ConfigLines& config) {
    Serve(mAddress, config);
    Device device = MakeDevice(0, {});
    DeviceRunner runner(device);
    cpStringArray lines;
    EXPECT_TRUE(Succeeded(runner.GetConfig(lines, "")));
    std::string text;
    lines.Join(text, "\n");
    cpBuffer buffer;
    buffer = text;
    return buffer;
  }
  // A stored Network (Service) list named name holding the members of the
  // object group of the text.
  static int StoreObject(bool network, const std::string& name, const std::string& groupText) {
    ACLImport scanner;
    cpBuffer text;
    text = groupText;
    EXPECT_TRUE(scanner.Scan(text));
    AppList list;
    std::string error;
    std::string group = network ? scanner.GetNetworks().Get(0) : scanner.GetServices().Get(0);
    EXPECT_TRUE(network ? scanner.ImportNetwork(list, error, text, group)
                        : scanner.ImportService(list, error, text, group))
        << error;
    list.SetListType(network ? ACLListNetwork : ACLListService);
    list.SetComment(name);
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventImport, "")));
    return list.ID();
  }
  // The members of the stored list, one printed line each.
  static std::string Members(int id) {
    AppList list;
    EXPECT_TRUE(Succeeded(list.LoadNormal(id)));
    cpStringArray lines;
    if (list.GetListType() == ACLListService)
      list.PrintServiceList(lines);
    else
      list.PrintNetworkList(lines);
    std::string text;
    lines.Join(text, " | ");
    return text;
  }
  static int CountLists(const std::string& name) {
    return CountRows("lists", "mName='" + name + "' AND deleted=0");
  }
  static int CountImports(int id) {
    return CountRows("list_log", "mList=" + std::to_string(id) + " AND mEvent=6");
  }
};

#endif
