#ifndef VANTREL_TESTS_APP_FRONTENDSTEST_H
#define VANTREL_TESTS_APP_FRONTENDSTEST_H

#include <string>

#include "acl/ACLListCSV.h"
#include "app/ListFileCommands.h"
#include "base/cpConfig.h"
#include "base/cpFile.h"
#include "pages/common/CommonPages.h"
#include "pages/common/PageDispatch.h"
#include "records/AppList.h"
#include "tests/pages/lists/ListsPagesTest.h"
#include "tests/soap/SoapTest.h"

// The list pages and the web service served as the program serves them (its
// own page dispatch, in the test and in the status daemon the test starts),
// and the import commands as root runs them: every front end that changes a
// list, through its own code.
class FrontEndsTest : public ListsPageTest {
 protected:
  void SetUp() override {
    Dispatcher() = DispatchWholePage;
    ListsPageTest::SetUp();
    // The web service as the CGI serves it; the session check has tests of
    // its own.
    ASSERT_TRUE(JoinPageRows(CommonPageRows()));
    gConfig.SetConfigValue("EnableWebServices", "true");
    gConfig.SetConfigValue("WebServiceAuth", "false");
  }
  void TearDown() override {
    ListsPageTest::TearDown();
    Dispatcher() = mJoinedRows;
  }

  // The answer of the "wsapi" page to the operation, as the CGI gives it.
  static std::string Soap(const std::string& operation) {
    return Request("wsapi", "", Envelope("<e:Body>" + operation + "</e:Body>"));
  }
  // A tcp rule from the source host to 10.9.9.9 port 80 as the service reads it.
  static std::string EntryXml(const std::string& source) {
    return "<entry><rule>Permit</rule><protocol>tcp</protocol><source>" + source +
           "/32</source><destination>10.9.9.9/32</destination><destinationPort>80</destinationPort></entry>";
  }

  // import (replace false) or importover into list id of the rules of
  // contents, written to file as CSV.
  static Result ImportCommand(bool replace, int id, const ACLList& contents, const std::string& file) {
    std::string csv;
    ConvertACLToCSV(csv, contents);
    if (!cpWriteTextFile(file.c_str(), csv.c_str())) return Result::Failed("cannot write " + file);
    return ImportListCommand(replace, file, "id:" + std::to_string(id), "");
  }

 private:
  // The page as the program serves it, its public pages (the web service)
  // without a login or a request token.
  static void DispatchWholePage(::Request& request, const std::string& name) { DispatchPage(request, name); }

  const PageDispatcher mJoinedRows = Dispatcher();
};

#endif
