#include "acl/XmlTreeOut.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

// The XML library is set up by the environment tests/acl/AclXml_test.cpp
// registers for this program.

namespace {

using Build = std::function<void(XmlTreeOut& out, const XmlAt& root)>;

std::string ThroughDom(const Build& build) {
  DOMSupport dom;
  EXPECT_TRUE(dom.CreateNew("", "root"));
  DomTreeOut tree(dom);
  XmlAt root;
  root.element = dom.GetRootElement();
  build(tree, root);
  std::string text;
  EXPECT_TRUE(dom.Serialize(text, nullptr));
  return text;
}

// The streamed text, or "(refused)" when the writer leaves it to the DOM.
std::string Streamed(const Build& build) {
  std::string text;
  XmlTextOut out(text, "root");
  build(out, out.Root());
  return out.Finish() ? text : "(refused)";
}

TEST(XmlTextOutTest, WritesTheSerialisersBytesForEachShapeOfTree) {
  struct Case {
    const char* what;
    Build build;
  };
  const Case cases[] = {
      {"a lone root", [](XmlTreeOut&, const XmlAt&) {}},
      {"text children", [](XmlTreeOut& out, const XmlAt& root) {
         out.AddText(root, "a", "1");
         out.AddText(root, "b", "two words");
       }},
      {"an empty text", [](XmlTreeOut& out, const XmlAt& root) { out.AddText(root, "a", ""); }},
      {"an empty element between others", [](XmlTreeOut& out, const XmlAt& root) {
         out.AddText(root, "a", "1");
         out.Add(root, "empty");
         out.AddText(root, "b", "2");
       }},
      {"nesting closed by a sibling of the parent", [](XmlTreeOut& out, const XmlAt& root) {
         XmlAt list = out.Add(root, "list");
         XmlAt entry = out.Add(list, "entry");
         out.AddText(entry, "rule", "Permit");
         out.Add(entry, "leaf");
         XmlAt second = out.Add(list, "entry");
         out.AddText(second, "rule", "Deny");
         out.AddText(root, "after", "x");
       }},
      {"deep elements closed at the end", [](XmlTreeOut& out, const XmlAt& root) {
         out.AddText(out.Add(out.Add(out.Add(root, "a"), "b"), "c"), "d", "deep");
       }},
      {"a text longer than its line is made apart", [](XmlTreeOut& out, const XmlAt& root) {
         out.AddText(out.Add(root, "a"), "long", std::string(600, 'x'));
       }},
  };
  for (const Case& c : cases) EXPECT_EQ(ThroughDom(c.build), Streamed(c.build)) << c.what;
}

// Every printable character is written as the serialiser writes it; the
// others are left to it, since its output for them depends on the locale.
TEST(XmlTextOutTest, EscapesPrintableTextAndRefusesTheRest) {
  std::string printable;
  for (int c = 0x20; c < 0x7f; ++c) printable += static_cast<char>(c);
  auto textOf = [](const std::string& text) {
    return Build([text](XmlTreeOut& out, const XmlAt& root) { out.AddText(root, "t", text); });
  };
  EXPECT_EQ(ThroughDom(textOf(printable)), Streamed(textOf(printable)));
  // Entities first, last, side by side and between plain runs.
  for (const char* escaped : {"]]> &amp; <!-- -->", "<&>", "a>", "&b", ""}) {
    EXPECT_EQ(ThroughDom(textOf(escaped)), Streamed(textOf(escaped))) << escaped;
  }
  for (const char* refused : {"tab\there", "line\nend", "cr\rhere", "caf\xc3\xa9", "\xff", "\x7f"}) {
    EXPECT_EQ("(refused)", Streamed(textOf(refused))) << refused;
  }
}

// Texts are searched eight bytes at a time: a character that is not plain is
// found wherever it stands in a longer text, around each eight-byte border.
TEST(XmlTextOutTest, FindsACharacterThatIsNotPlainAtEveryPlace) {
  const std::string plain = "abcdefghijklmnopqrstuvwx";
  for (const char odd : {'&', '<', '>', '\t', '\x1f', '\x7f', '\x80', '\xff'}) {
    for (size_t at = 0; at < plain.size(); ++at) {
      std::string text = plain;
      text[at] = odd;
      const Build build = [&text](XmlTreeOut& out, const XmlAt& root) { out.AddText(root, "t", text); };
      const bool escaped = odd == '&' || odd == '<' || odd == '>';
      EXPECT_EQ(escaped ? ThroughDom(build) : "(refused)", Streamed(build)) << static_cast<int>(odd) << " at " << at;
    }
  }
}

}  // namespace
