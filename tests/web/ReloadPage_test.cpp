#include "web/ReloadPage.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/web/WebTest.h"
#include "tests/web/HttpHeader.h"

namespace {


// A section whose content is its chunks; its answer is Main's.
class Section : public ReloadPage {
 public:
  Section(CgiEnv& env, int answer) : ReloadPage(env, 4.0, "logtablesection"), mAnswer(answer) {}
  int Main() override {
    ReplaceData(Markup("<b>1&2</b>"), "logs", true, false);
    AppendData(Markup("not shown"), "logs", false, true);
    AppendData(Markup("x!##!y"), "logs", true, false);
    RunJavascript("Note('n')");
    return mAnswer;
  }

 private:
  int mAnswer;
};

void ParseRequest(CgiEnv& env, const char* query) {
  std::string line = std::string("QUERY_STRING=") + query;
  EXPECT_TRUE(ParseEnvironment(env, {line.c_str(), "SCRIPT_NAME=/cgi-bin/vantrel"}));
}

TEST(ReloadPageTest, PollsOfTheSectionRunMainAndReArm) {
  const std::string chunks = "!##!4!##!10!##!logs!##!<b>1&2</b>!##!3!##!6!##!logs!##!x!##!y!##!2!##!Note('n')";
  const struct {
    const char* query;
    int answer;
    std::string expected;
  } cases[] = {
      {"page=edittarget&token=logtablesection", 0,
       kHtmlPageHeader + std::string("0!##!2!##!bgpagerequest_logtablesection()") + chunks},
      {"page=edittarget&token=logtablesection", 2,
       kHtmlPageHeader + std::string("1!##!2!##!bgpagerequest_logtablesection()") + chunks},
      // A poll meant for another section is refused in a short answer that
      // ends the polling: an answer without a header fails the request.
      {"page=edittarget&token=rlp", 0, kHtmlPageHeader + std::string("1!##!2!##!bgpagerefused No such section")},
      {"page=edittarget&token=logtablesection2", 0,
       kHtmlPageHeader + std::string("1!##!2!##!bgpagerefused No such section")},
  };
  for (const auto& c : cases) {
    CgiEnv env;
    ParseRequest(env, c.query);
    EXPECT_EQ(c.expected, StdoutOfChild([&] {
                Section section(env, c.answer);
                EXPECT_FALSE(section.InMainPage());
                section.Dispatch();
              }))
        << c.query;
  }
}

TEST(ReloadPageTest, TheMainPageFramesTheSectionAndItsLoader) {
  CgiEnv env;
  ParseRequest(env, "page=edittarget&targetid=4");
  Section section(env, 0);
  EXPECT_TRUE(section.InMainPage());
  EXPECT_EQ("logtablesection", section.Token());
  EXPECT_EQ(
      "function bgpagerequest_logtablesection() {\n"
      "HxAjax('/cgi-bin/vantrel?token=logtablesection&page=edittarget&targetid=4','','bgpageresults', 'get','0');\n"
      "}\n",
      section.LoaderScript());
  // No process and no files behind a reload section.
  EXPECT_TRUE(section.Cancel());
  EXPECT_FALSE(section.BackgroundRunning());
  std::string saved;
  EXPECT_FALSE(section.GetSavedData(saved));
}

TEST(CommandPageTest, AnswersItsChunksOnceWithoutAPoll) {
  CgiEnv env;
  ParseRequest(env, "page=interfacepage&action=sync");
  EXPECT_EQ(kHtmlPageHeader + std::string("0!##!4!##!2!##!x!##!ok"), StdoutOfChild([&] {
              CommandPage command(env);
              command.ReplaceData(Markup("ok"), "x", true, false);
              command.AppendData(Markup("dropped"), "x", false, false);
              command.Dispatch();
            }));
  EXPECT_EQ(kHtmlPageHeader + std::string("0"), StdoutOfChild([&] {
              CommandPage command(env);
              command.Dispatch();
            }));
}

}  // namespace
