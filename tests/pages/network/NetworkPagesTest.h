#ifndef VANTREL_TESTS_PAGES_NETWORK_NETWORKPAGESTEST_H
#define VANTREL_TESTS_PAGES_NETWORK_NETWORKPAGESTEST_H

#include <string>

#include "pages/network/NetworkPages.h"
#include "status/StatusClient.h"
#include "tests/pages/lists/ListsPagesTest.h"

// A page that records a change on the daemon's copy of the list named by
// aclid, so that the list shows as having unsaved changes.
inline void TouchListPage(Request& request) {
  AppList* list = nullptr;
  (void)LoadCacheNormal(request.Env().GetGetItem("aclid", -1), list);
  if (list != nullptr) list->Event(kEventEntriesAdded, "");
  Pages page(CgiRequest(), "", nullptr);
}

// A web user's requests to the network pages, served as the program serves
// them (the list pages' fixture, with the network pages joined as well).
class NetworkPageTest : public ListsPageTest {
 protected:
  void SetUp() override {
    ListsPageTest::SetUp();
    ASSERT_TRUE(JoinPageRows(NetworkPageRows()));
    Grant({"read acl", "write acl", "read device"});
  }

  // The texts of the links after each mark (an icon's markup), in page
  // order, each followed by " ".
  static std::string TextsAfter(const std::string& page, const std::string& mark) {
    std::string texts;
    for (size_t at = page.find(mark); at != std::string::npos; at = page.find(mark, at + 1)) {
      const size_t text = at + mark.size();
      texts += page.substr(text, page.find("</a>", text) - text) + " ";
    }
    return texts;
  }

  static int Count(const std::string& page, const std::string& text) {
    int count = 0;
    for (size_t at = page.find(text); at != std::string::npos; at = page.find(text, at + 1)) ++count;
    return count;
  }
};

#endif
