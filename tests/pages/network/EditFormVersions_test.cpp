// The device and interface forms post every field and their saves write
// every field. A form shown before another session saved the same record
// must not put the other session's values back: its save is refused in the
// words of a list saved over a newer version, and stores nothing.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tests/pages/network/InterfacePagesTest.h"

namespace {

// Replays two sessions editing one record over the device and interface forms. A page's HTML is
// turned back into the post a browser would send, with chosen fields changed, and the stored
// record is read as one bar-separated text to compare before and after. In each case two copies of
// a form are loaded first, then the second copy is saved, the first is refused, and the form in
// the refusal is posted and must succeed. Cases share one device and one interface, so stored
// changes carry over from case to case.
class EditFormVersions : public InterfacePagesTest {
 protected:
  void SetUp() override {
    InterfacePagesTest::SetUp();
    Grant({"read acl", "write acl", "read device", "write device"});
  }

  // Attribute and content texts as the browser reads them.
  static std::string Unescaped(const std::string& html) {
    // Decimal references and these five names are decoded; anything else, a hexadecimal reference
    // included, stays in the text as written.
    static const std::regex entity("&(#[0-9]+|amp|lt|gt|quot|apos);");
    std::string text;
    auto at = html.cbegin();
    // Matches are found in the original text, so decoded output is not decoded again: "&amp;lt;"
    // becomes "&lt;", not "<".
    for (std::sregex_iterator it(html.begin(), html.end(), entity), end; it != end; ++it) {
      text.append(at, (*it)[0].first);
      const std::string name = (*it)[1];
      // A numeric reference becomes a single char, which holds for codes up to 127: "&#39;" gives
      // an apostrophe.
      text += name[0] == '#'                ? static_cast<char>(std::stoi(name.substr(1)))
              : name == "amp"               ? '&'
              : name == "lt"                ? '<'
              : name == "gt"                ? '>'
              : name == "quot"              ? '"'
                                            : '\'';
      at = (*it)[0].second;
    }
    return text.append(at, html.cend());
  }
  // The value must be in single quotes. The leading whitespace in the pattern keeps "name" from
  // matching inside a longer attribute such as "data-name". A missing attribute and an empty one
  // both give "", so callers that must tell them apart use HasAttribute.
  static std::string Attribute(const std::string& tag, const std::string& name) {
    const std::regex attribute("\\s" + name + "='([^']*)'");
    std::smatch found;
    return std::regex_search(tag, found, attribute) ? Unescaped(found[1]) : "";
  }
  static bool HasAttribute(const std::string& tag, const std::string& name) {
    return std::regex_search(tag, std::regex("\\s" + name + "='"));
  }

  // What the browser posts for the page's form 'update' as it was shown,
  // with the fields of changes replaced and the action pressed.
  static std::string FormPost(const std::string& page, const std::vector<std::pair<std::string, std::string>>& changes,
                              const std::string& action) {
    const size_t start = page.find("name='update'");
    EXPECT_NE(std::string::npos, start) << page;
    // EXPECT_NE records the failure but does not return, and substr would throw when given npos as
    // its start.
    if (start == std::string::npos) return "";
    const std::string form = page.substr(start, page.find("</form>", start) - start);
    std::vector<std::pair<std::string, std::string>> fields;
    static const std::regex control("<(input|select|textarea)\\b([^>]*)>");
    for (std::sregex_iterator it(form.begin(), form.end(), control), end; it != end; ++it) {
      const std::string kind = (*it)[1];
      const std::string tag = (*it)[2];
      const std::string name = Attribute(tag, "name");
      const std::string type = Attribute(tag, "type");
      // A browser sends no disabled or nameless control, and a button only when pressed; the
      // pressed one is added below as the action.
      if (name.empty() || HasAttribute(tag, "disabled") || type == "submit" || type == "button") continue;
      // Offset just past the tag's closing bracket, where the content of a textarea or select
      // begins.
      const size_t after = (*it)[0].second - form.begin();
      if (kind == "textarea") {
        fields.emplace_back(name, Unescaped(form.substr(after, form.find("</textarea>", after) - after)));
      } else if (kind == "select") {
        const std::string options = form.substr(after, form.find("</select>", after) - after);
        std::smatch chosen;
        // The pattern wants value directly followed by selected. A select without such an option
        // adds no field.
        if (std::regex_search(options, chosen, std::regex("<option value='([^']*)' selected='selected'")))
          fields.emplace_back(name, Unescaped(chosen[1]));
      } else if (type == "checkbox" || type == "radio") {
        // An unchecked box or radio posts nothing, so a radio group yields just its checked value;
        // a checked one without a value posts "on".
        if (HasAttribute(tag, "checked")) fields.emplace_back(name, HasAttribute(tag, "value") ? Attribute(tag, "value") : "on");
      } else {
        // Hidden inputs come through here too, so state the page carries in them goes back as it
        // was when the form was shown.
        fields.emplace_back(name, Attribute(tag, "value"));
      }
    }
    for (const auto& change : changes) {
      bool replaced = false;
      for (auto& field : fields) {
        if (field.first == change.first) {
          field.second = change.second;
          replaced = true;
        }
      }
      // A change to a control that posted nothing, such as an unchecked box, is appended instead
      // of being lost.
      if (!replaced) fields.push_back(change);
    }
    std::string body = "action=" + action;
    // Values are escaped so that the "=" in "WriteMemory=no" or an "&" cannot split the body.
    for (const auto& field : fields) body += "&" + field.first + "=" + CgiPage::EscapeTextForLink(field.second);
    return body;
  }
};

constexpr const char* kNewerVersion = " after it was loaded: reload it and make the change again";

// Two sessions open the same record's form; the second saves a change of
// one field, then the first posts its form with a change of another field.
TEST_F(EditFormVersions, AFormShownBeforeAnotherSaveIsRefused) {
  const int device = NewDevice("core/edge", 0);
  {
    Device stored;
    ASSERT_TRUE(Succeeded(stored.Load(device)));
    stored.SetAddress("10.1.1.1");
    stored.SetLoginName("oper");
    stored.SetPassword("stored-pass");
    ASSERT_TRUE(Succeeded(stored.Save()));
  }
  const int iface = NewInterface(device, "wan");
  const std::string onDevice = "device=" + std::to_string(device) + "&depth=0";
  const std::string onInterface = "device=" + std::to_string(device) + "&target=" + std::to_string(iface);
  // Loads the record anew on each call. The bars let a case match a whole field, as "|admin|"
  // does; the advanced text comes last and has no bar after it.
  const std::function<std::string()> deviceRecord = [device] {
    Device d;
    EXPECT_TRUE(Succeeded(d.Load(device)));
    return d.Name() + "|" + d.Address() + "|" + d.LocalLoginName() + "|" + d.LocalPassword() + "|" +
           std::to_string(d.AuthType()) + "|" + d.Timeout() + "|" + d.TrackerInterval() + "|" + d.Advanced();
  };
  const std::function<std::string()> interfaceRecord = [iface] {
    Interface i;
    EXPECT_TRUE(Succeeded(i.Load(iface)));
    // The two flags share one field and give two digits, such as "10", so the expected "|1|"
    // cannot match them in place of the direction.
    return i.GetName() + "|" + i.Filters() + "|" + i.GetInterfaces() + "|" + i.Script() + "|" +
           std::to_string(i.Direction()) + "|" + std::to_string(i.V6Flag()) + std::to_string(i.RemarksFlag()) + "|" +
           i.Advanced();
  };
  using Fields = std::vector<std::pair<std::string, std::string>>;
  // In each case the two changes must touch different fields, or the final save would overwrite
  // the value in kept. The first form's change must also differ from what is stored, since the
  // record is expected to change at the end.
  const struct {
    const char* what;
    const char* page;
    std::string query;
    const char* action;
    std::function<std::string()> record;
    Fields other;  // the change the other session saves
    Fields mine;   // the first form's own change
    std::string kept;  // in the stored record once both have posted
  } cases[] = {
      {"device address and password", "editdevice", onDevice, "Save", deviceRecord,
       {{"mAddress", "10.2.2.2"}, {"mPassword", "moved-pass"}}, {{"deviceTO", "10 min"}}, "|10.2.2.2|oper|moved-pass|"},
      {"device login name", "editdevice", onDevice, "Save", deviceRecord, {{"mLoginName", "admin"}},
       {{"trackerInterval", "2 hours"}}, "|admin|"},
      {"device credential mode", "editdevice", onDevice, "Save", deviceRecord, {{"auth_group", "auth_global"}},
       {{"mName", "edge-renamed"}}, "|1|"},
      {"device advanced options", "editdevice", onDevice, "Save Advanced", deviceRecord,
       {{"advdata", "WriteMemory=no"}}, {{"deviceTO", "15 min"}}, "|WriteMemory=no"},
      {"interface filter name", "edittarget", onInterface, "Apply", interfaceRecord, {{"mFilters", "acl_moved"}},
       {{"mDirection", "Inbound"}}, "|acl_moved|"},
      {"interface direction", "edittarget", onInterface, "Save", interfaceRecord, {{"mDirection", "Outbound"}},
       {{"mName", "wan-renamed"}}, "|1|"},
      {"interface advanced options", "edittarget", onInterface, "Save Advanced", interfaceRecord,
       {{"advdata", "DeleteLastAfterRotate=no"}}, {{"mScript", "post.sh"}}, "|DeleteLastAfterRotate=no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both copies are loaded before either is posted; a first copy loaded after the other save
    // would be current and rightly accepted.
    const std::string first = Request(c.page, c.query, "");
    const std::string second = Request(c.page, c.query, "");
    const std::string otherSaved = Request(c.page, c.query, Posted(FormPost(second, c.other, c.action)));
    EXPECT_EQ(std::string::npos, otherSaved.find(kNewerVersion)) << otherSaved;
    const std::string between = c.record();
    // Proves that the other session's save took effect. Without this, the comparison after the
    // refusal could pass with nothing ever stored.
    EXPECT_NE(std::string::npos, between.find(c.kept)) << between;

    const std::string refused = Request(c.page, c.query, Posted(FormPost(first, c.mine, c.action)));
    // The whole record is compared, so this catches old values put back as well as the first
    // form's own change slipping in.
    EXPECT_EQ(between, c.record()) << "the first form put back what the other session changed";
    EXPECT_EQ("", Contains(refused, kNewerVersion));
    EXPECT_EQ(std::string::npos, refused.find("Record Saved"));
    // Save Advanced reports success in words of its own, so both messages are ruled out.
    EXPECT_EQ(std::string::npos, refused.find("Advanced Settings Saved"));

    // The refusal shows the record as stored, and its form saves.
    const std::string again = Request(c.page, c.query, Posted(FormPost(refused, c.mine, c.action)));
    EXPECT_EQ(std::string::npos, again.find(kNewerVersion)) << again;
    const std::string both = c.record();
    EXPECT_NE(between, both);
    EXPECT_NE(std::string::npos, both.find(c.kept)) << both;
  }
}

}  // namespace
