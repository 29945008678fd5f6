#ifndef VANTREL_TESTS_PAGES_ADMIN_TESTREPORTSTEST_H
#define VANTREL_TESTS_PAGES_ADMIN_TESTREPORTSTEST_H

#include <string>
#include <vector>

#include "acl/ACLEntry.h"
#include "acl/ACLList.h"
#include "db/DBSession.h"
#include "pages/admin/TestReport.h"
#include "records/AppList.h"
#include "records/ListLog.h"
#include "records/ListStorage.h"
#include "tests/acl/ACLTestUtil.h"
#include "tests/pages/admin/AdminPagesTest.h"
#include "tests/web/CapturedStdout.h"
#include "tests/base/ResultAssert.h"

// The test lists, their reports and the pages on them, as alice with the
// read and write rights on lists, on emptied list and report tables.
class TestReportsTest : public AdminPagesTest {
 protected:
  void SetUp() override {
    AdminPagesTest::SetUp();
    Query("TRUNCATE testreport");
    Grant({"read acl", "write acl"});
  }

  // The page's answer, and what it wrote past the page frame (a poll's
  // answer, a download) before it.
  static std::string Serve(const std::string& name, const std::string& query, const std::string& form) {
    std::string page;
    std::string written = CapturingStdout([&] { page = Page(name, query, form); });
    return written + page;
  }

  // A stored list of the type holding copies of the rules; answers its id.
  static int StoreList(int type, const std::string& name, const std::vector<ACLEntry>& rules) {
    AppList list;
    list.SetListType(type);
    EXPECT_TRUE(Succeeded(list.SetName(name)));
    for (const ACLEntry& rule : rules) Add(list, rule);
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
    return list.ID();
  }

  // A stored report; answers its id.
  static int StoreReport(const std::string& name, const std::string& tests, const std::string& lists) {
    TestReport report;
    report.SetName(name);
    report.SetTests(tests);
    report.SetLists(lists);
    EXPECT_TRUE(Succeeded(report.Save()));
    return report.ID();
  }

  // The printed form of the stored list's entry at the position (from 0).
  static std::string StoredLine(int id, size_t position) {
    AppList list;
    EXPECT_TRUE(Succeeded(list.Load(id)));
    std::vector<std::string> lines = Lines(list);
    return position < lines.size() ? lines[position] : "<no entry " + std::to_string(position) + ">";
  }

  // Traffic from one host to a web server, and networks around it.
  static ACLEntry Web(ACLAccessType access) { return Rule(access, 6, "10.1.2.3", 32, "10.9.9.9", 32, 80, 80); }
  static ACLEntry From(ACLAccessType access, const char* network, int prefix) {
    return Rule(access, 0, network, prefix, "0.0.0.0", 0);
  }
  static ACLEntry Any(ACLAccessType access) { return From(access, "0.0.0.0", 0); }
};

#endif
