#include "pages/deploy/DepBrowserPage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "base/InstallPaths.h"
#include "base/cpFile.h"
#include "base/cpNumberArray.h"
#include "pages/deploy/DeployPages.h"
#include "records/AppList.h"
#include "records/ListLog.h"
#include "records/ListStorage.h"
#include "tests/acl/ACLTestUtil.h"
#include "tests/pages/common/PageRowsTest.h"
#include "tests/pages/deploy/DeployLogRows.h"
#include "tests/web/CapturedStdout.h"
#include "tests/base/ResultAssert.h"

namespace {

class DepBrowserPageTest : public DeployLogPages {
 protected:
  // A stored list of the type, holding one rule, or else a reference to
  // each of the sub-lists.
  static int StoreList(int type, const std::string& name, std::initializer_list<int> sublists) {
    AppList list;
    list.SetListType(type);
    EXPECT_TRUE(Succeeded(list.SetName(name)));
    cpNumberArray ids;
    for (int id : sublists) ids.Push(id);
    if (ids.size() == 0)
      Add(list, Rule(ACLPermit, 6, "10.0.0.1", 32, "10.9.9.9", 32, 80, 80));
    else
      EXPECT_TRUE(list.IncludeSublists(ids).IsOk());
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
    return list.ID();
  }

  // The page, or a poll's answer, which goes to standard output.
  static std::string Browse(const std::string& items, const std::string& post = "") {
    std::string page;
    std::string answer = CapturingStdout([&] {
      page = Request([] { RunRowOf(DeployPageRows(), "depbrowser"); }, "page=depbrowser&" + items, post);
    });
    return answer + page;
  }

  static std::string RunToken(const std::string& page) {
    std::smatch found;
    return std::regex_search(page, found, std::regex("token=([A-Za-z0-9]{6})")) ? found[1].str() : "";
  }

  // Polls as the page's script does until the run's files are gone (at most
  // 30 s); every answer, joined.
  static std::string PollToEnd(int id, const std::string& token) {
    std::string answers;
    const std::string items = "aclid=" + std::to_string(id) + "&token=" + token;
    for (int poll = 0; poll < 600; ++poll) {
      std::string answer = Browse(items, std::string("login=alice&csrf_token=") + kToken);
      answers += answer;
      if (answer.find("File Not Found") != std::string::npos) return answers;
      usleep(50000);
    }
    return answers + "<still running>";
  }

  // The names linked in a section of the run's result, sorted; "None" alone
  // when the section says so.
  static std::vector<std::string> Names(const std::string& section) {
    if (section.rfind("None", 0) == 0) return {"None"};
    std::vector<std::string> names;
    static const std::regex link("<a href='vantrel\\?page=editacl&#38;aclid=[0-9]+' title='' >([^<]*)</a>");
    for (std::sregex_iterator at(section.begin(), section.end(), link), end; at != end; ++at)
      names.push_back((*at)[1].str());
    std::sort(names.begin(), names.end());
    return names;
  }

  struct Sections {
    std::vector<std::string> dependencies;
    std::vector<std::string> dependents;
  };
  static Sections Split(const std::string& answers) {
    const std::string uses = "<h3>References / Is Dependent On:</h3>";
    const std::string usedBy = "<h3>Is Referenced By / Depended On By:</h3>";
    size_t first = answers.find(uses);
    size_t second = answers.find(usedBy);
    if (first == std::string::npos || second == std::string::npos) return {{"<no tables>"}, {"<no tables>"}};
    first += uses.size();
    return {Names(answers.substr(first, second - first)), Names(answers.substr(second + usedBy.size()))};
  }
};

// A uses B uses C: each list names what it reaches and what reaches it,
// transitively; the first request shows the bars and the progress, and
// the run's tables arrive through the polls.
TEST_F(DepBrowserPageTest, TablesListDependenciesBothWays) {
  const int c = StoreList(ACLListACL, "C", {});
  const int b = StoreList(ACLListACL, "B", {c});
  const int a = StoreList(ACLListACL, "A", {b});
  const int lone = StoreList(ACLListNetwork, "<lone> & net", {});
  using NameList = std::vector<std::string>;
  const struct {
    int id;
    const char* caption;
    NameList dependencies;
    NameList dependents;
  } cases[] = {
      {a, "<h1>ACL A", {"B", "C"}, {"None"}},
      {b, "<h1>ACL B", {"C"}, {"A"}},
      {c, "<h1>ACL C", {"None"}, {"A", "B"}},
      {lone, "<h1>Network &#60;lone&#62; &#38; net", {"None"}, {"None"}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.caption);
    std::string page = Browse("aclid=" + std::to_string(each.id) + "&device=-1");
    EXPECT_NE(std::string::npos, page.find(each.caption)) << page;
    EXPECT_NE(std::string::npos, page.find("<div class='loader' id='loader'>")) << page;
    EXPECT_NE(std::string::npos, page.find("Building dependency information...")) << page;
    EXPECT_NE(std::string::npos, page.find("src=\"../script/depbrowser.js\"")) << page;
    std::string token = RunToken(page);
    ASSERT_NE("", token) << page;
    std::string answers = PollToEnd(each.id, token);
    EXPECT_NE(std::string::npos, answers.find("!##!loader!##!<h3>References / Is Dependent On:</h3>")) << answers;
    Sections found = Split(answers);
    EXPECT_EQ(each.dependencies, found.dependencies) << answers;
    EXPECT_EQ(each.dependents, found.dependents) << answers;
  }

  // A name with markup is shown, not obeyed.
  const int user = StoreList(ACLListACL, "<b>uses", {lone});
  std::string answers = PollToEnd(lone, RunToken(Browse("aclid=" + std::to_string(lone))));
  EXPECT_NE(std::string::npos,
            answers.find("aclid=" + std::to_string(user) + "' title='' >&#60;b&#62;uses</a>")) << answers;
}

// An unknown list says so and starts no run; the page needs the right to
// read devices, polls included.
TEST_F(DepBrowserPageTest, UnknownListsStartNothingAndRightsAreChecked) {
  for (const char* items : {"aclid=987654", "device=3"}) {
    SCOPED_TRACE(items);
    std::string page = Browse(items);
    std::string id = std::string(items).rfind("aclid", 0) == 0 ? "987654" : "-1";
    EXPECT_NE(std::string::npos, page.find("Error loading list id " + id)) << page;
    EXPECT_EQ("", RunToken(page)) << page;
    EXPECT_EQ(std::string::npos, page.find("id='loader'")) << page;
  }

  const int id = StoreList(ACLListACL, "A", {});
  std::string token = RunToken(Browse("aclid=" + std::to_string(id)));
  ASSERT_NE("", token);
  Grant({"read acl"});
  for (const std::string& post : {std::string(), std::string("login=alice&csrf_token=") + kToken}) {
    std::string page = Browse("aclid=" + std::to_string(id) + (post.empty() ? "" : "&token=" + token), post);
    EXPECT_NE(std::string::npos, page.find("Administratively denied")) << page;
    // A poll is refused in the section's own short answer, with nothing of the run.
    if (!post.empty()) {
      EXPECT_NE(std::string::npos, page.find("1!##!2!##!bgpagerefused Administratively")) << page;
    }
    EXPECT_EQ(std::string::npos, page.find("!##!3!##!")) << page;
    EXPECT_EQ(std::string::npos, page.find("!##!4!##!")) << page;
    EXPECT_EQ(std::string::npos, page.find("References")) << page;
  }
  Grant({"read device"});
  EXPECT_NE(std::string::npos, PollToEnd(id, token).find("File Not Found"));
}

}  // namespace
