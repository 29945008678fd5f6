/*
 * Pins the exact HTML that the form field builders and a few page helpers return. The first two
 * tests are tables that pair an input, often full of quotes and tags, with the markup expected for
 * it, so a character that slips through unescaped fails its row. The last test covers select
 * lists, where the marked option and the cut of a long label matter. Builders return Markup, and
 * Html() gives the string that is compared.
 */
#include "web/FormFields.h"

#include "web/BackgroundPage.h"
#include "web/CgiPage.h"
#include "web/PageTable.h"
#include "web/Pages.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A value can never leave its attribute, whatever it holds.
TEST(FormFieldsTest, TextFieldValuesStayInTheirAttribute) {
  const struct {
    const char* value;
    const char* field;
  } cases[] = {
      {"", "<input name='n' id='n' size='9' type='text' value=''/>"},
      {"2 hours", "<input name='n' id='n' size='9' type='text' value='2 hours'/>"},
      {"x' onfocus='a()", "<input name='n' id='n' size='9' type='text' value='x&#39; onfocus=&#39;a()'/>"},
      {"'/><script>", "<input name='n' id='n' size='9' type='text' value='&#39;/&#62;&#60;script&#62;'/>"},
  };
  for (const auto& c : cases) EXPECT_EQ(TextField("n", c.value, 9).Html(), c.field) << c.value;
}

// Every builder treats what it is handed as text: quotes, tags and entities
// reach the browser as the characters they are.
TEST(FormFieldsTest, EveryBuilderEscapesItsText) {
  const std::string hostile = "a'b\"<i>&amp;";
  // The & of the ready-made entity is escaped like any other, so &amp; turns into &#38;amp; and
  // the browser shows the five characters as typed. Text that is already escaped must therefore
  // not be handed to a builder.
  const std::string escaped = "a&#39;b&#34;&#60;i&#62;&#38;amp;";
  const struct {
    const char* writer;
    std::function<Markup()> write;
    // The builders run in the loop below, not while the table is filled. Their lambdas capture by
    // reference, so the two strings above have to outlive that loop.
    std::string field;
  } cases[] = {
      {"text", [&] { return Markup() + hostile; }, escaped},
      {"hidden", [&] { return HiddenField("csrf_token", hostile); },
       "<input type='hidden' name='csrf_token' value='" + escaped + "'/>"},
      {"hidden number", [] { return HiddenField("id", -7); }, "<input type='hidden' name='id' value='-7'/>"},
      {"password", [] { return PasswordField("password", 30); },
       "<input type='password' name='password' id='password' size='30'/>"},
      {"checked box", [&] { return CheckboxField("mOn", true, hostile); },
       "<label><input type='checkbox' name='mOn' id='mOn' checked='checked'/>" + escaped + "</label>"},
      {"unchecked box", [] { return CheckboxField("mOn", false, "On"); },
       "<label><input type='checkbox' name='mOn' id='mOn'/>On</label>"},
      {"option", [&] { return OptionTag(hostile, hostile, true, -1); },
       "<option value='" + escaped + "' selected='selected'>" + escaped + "</option>"},
      {"label", [&] { return LabelFor("mName", hostile); }, "<label for='mName'>" + escaped + "</label>"},
      {"credentials", [&] { return CredentialRows(hostile, false); },
       "<tr><td>Login: </td><td><input name='promptDeviceLoginName' id='promptDeviceLoginName' size='20' "
       "type='text' value='" + escaped + "'/></td></tr>\n<tr><td>Password: </td><td><input type='password' "
       "name='promptDevicePassword' id='promptDevicePassword' size='20'/></td></tr>\n"},
      {"help", [&] { return CgiPage::AddHelp(hostile, hostile); },
       "<span title='" + escaped + "' class='showhelp'>" + escaped + "</span>"},
      {"link", [&] { return Markup(Pages::Link(Pages::cgi("editacl", "aclid", 4), hostile, hostile)); },
       "<a href='vantrel?page=editacl&#38;aclid=4' title='" + escaped + "' >" + escaped + "</a>"},
      {"progress", [&] { return BarberPole(hostile); },
       "<table><tr><td>\n<img src='/images/proganim.gif' alt='Progress' />\n</td><td>\n<p>" + escaped +
           "</p>\n</td></tr></table>\n"},
      {"loader", [&] { return BackgroundPage::LoaderDiv(hostile, Markup("<b>wait</b>")); },
       "<div class='loader' id='" + escaped + "'><b>wait</b></div>"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.field, c.write().Html()) << c.writer;
}

TEST(FormFieldsTest, SelectMarksTheChosenValueAndShortensTexts) {
  // The label of 42 has 16 characters and comes out as its first 12 plus three dots, while the 14
  // of "All Interfaces" stay whole. The values 41 and 42 both start with the "4" chosen further
  // down, so a comparison by prefix would mark an option there and fail.
  const std::vector<SelectOption> options = {{"-1", "All Interfaces"}, {"41", "ge-0/0/1"}, {"42", "a-very-long-name"}};
  EXPECT_EQ("<select id='target' name='target'><option value='-1' >All Interfaces</option>"
            "<option value='41' selected='selected'>ge-0/0/1</option>"
            "<option value='42' >a-very-long-...</option></select>",
            SelectField("target", options, "41", 0).Html());
  // A value none of the options has marks none; an empty choice is an empty select.
  EXPECT_EQ(std::string::npos, SelectField("target", options, "4", 0).Html().find("selected"));
  EXPECT_EQ("<select id='t' name='t'></select>", SelectField("t", {}, "", 0).Html());
}

}  // namespace
