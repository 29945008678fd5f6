#include "base/DOMSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/base/XmlLibraryEnvironment.h"

namespace {

const ::testing::Environment* const gXmlLibrary = ::testing::AddGlobalTestEnvironment(new XmlLibraryEnvironment);

const char kSoapNs[] = "http://schemas.xmlsoap.org/soap/envelope/";

TEST(DOMSupportTest, ParseRefusesBrokenTextQuietly) {
  const char* broken[] = {"", "<a>", "<a></b>", "not xml", "<a/><b/>"};
  for (const char* text : broken) {
    DOMSupport doc;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(doc.Parse(text, false)) << text;
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    ASSERT_NE(nullptr, doc.ErrHandler());
    EXPECT_TRUE(doc.ErrHandler()->HadError());
    EXPECT_FALSE(doc.ErrHandler()->Message().empty());
  }
}

TEST(DOMSupportTest, ParseFindsTheRootAndReadsTheWritersDoctype) {
  DOMSupport doc;
  ASSERT_TRUE(doc.Parse("<!DOCTYPE ACL SYSTEM \"acl.dtd\">\n<access-control-list><ID>12</ID></access-control-list>",
                        false));
  ASSERT_NE(nullptr, doc.GetRootElement());
  EXPECT_EQ("access-control-list", StringFromXStr(doc.GetRootElement()->getTagName()));
  std::string id;
  EXPECT_TRUE(doc.ChildElementText(id, doc.GetRootElement(), "ID", "none"));
  EXPECT_EQ("12", id);
  EXPECT_FALSE(doc.ChildElementText(id, doc.GetRootElement(), "name", "none"));
  EXPECT_EQ("none", id);
}

TEST(DOMSupportTest, ParseNeverReadsExternalEntities) {
  std::string secretPath = testing::TempDir() + "dom_secret.txt";
  std::ofstream(secretPath) << "TOPSECRET";
  std::string xml = "<!DOCTYPE r [<!ENTITY s SYSTEM \"file://" + secretPath + "\">]><r>&s;</r>";
  DOMSupport doc;
  if (doc.Parse(xml, false)) {
    EXPECT_EQ(std::string::npos, StringFromNodeText(doc.GetRootElement()).find("TOPSECRET"));
  }
  remove(secretPath.c_str());
}

TEST(DOMSupportTest, ParseStopsEntityExpansionBombs) {
  std::ostringstream xml;
  xml << "<!DOCTYPE r [<!ENTITY e0 \"xxxxxxxxxx\">";
  for (int i = 1; i < 10; ++i) {
    xml << "<!ENTITY e" << i << " \"";
    for (int copy = 0; copy < 8; ++copy) xml << "&e" << i - 1 << ";";
    xml << "\">";
  }
  xml << "]><r>&e9;</r>";
  DOMSupport doc;
  EXPECT_FALSE(doc.Parse(xml.str(), false));
}

TEST(DOMSupportTest, ParseRefusesOversizedDocuments) {
  std::string xml = "<r>" + std::string(DOMSupport::kMaxDocumentBytes, 'a') + "</r>";
  DOMSupport doc;
  EXPECT_FALSE(doc.Parse(xml, false));
  EXPECT_TRUE(doc.ErrHandler()->HadError());
}

// The library starts with the first document a process holds; a document
// held across a shutdown refuses to parse instead of crashing in the library.
TEST(DOMSupportTest, LibraryStartsWithTheFirstDocumentAndParseRefusesWithoutIt) {
  DOMSupport held;
  DOMSupport::ShutdownLibrary();
  EXPECT_FALSE(held.Parse("<r/>", false));
  EXPECT_TRUE(held.ErrHandler()->HadError());
  DOMSupport fresh;
  EXPECT_TRUE(fresh.Parse("<r/>", false));
  EXPECT_TRUE(held.Parse("<r/>", false));
}

TEST(DOMSupportTest, BuildingNestsUnderTheCurrentElement) {
  DOMSupport doc;
  ASSERT_TRUE(doc.CreateNew("", "access-control-list"));
  DOMElement* root = doc.GetRootElement();
  DOMElement* id = doc.AddElem(nullptr, "ID", "");
  DOMElement* x = doc.AddElem(nullptr, "x", "");
  EXPECT_EQ(root, id->getParentNode());
  EXPECT_EQ(id, x->getParentNode());
  doc.AddTextElem(root, "name", "a<b & \"c\"", "");
  doc.SetAttribute("kind", "ext");

  std::string text;
  ASSERT_TRUE(doc.Serialize(text, nullptr));
  EXPECT_EQ(std::string::npos, text.find("<?xml"));
  EXPECT_EQ(0u, text.find("<access-control-list>"));
  EXPECT_NE(std::string::npos, text.find("<access-control-list>\n  <ID>\n    <x/>\n  </ID>\n"));
  EXPECT_NE(std::string::npos, text.find("<name kind=\"ext\">a&lt;b &amp; \"c\"</name>"));

  // Elements built without a namespace have no local name.
  std::string out;
  EXPECT_FALSE(doc.ChildElementText(out, root, "name", "default"));
}

TEST(DOMSupportTest, AddElemOnAnEmptyHolderMakesARootWithoutNamespace) {
  DOMSupport doc;
  DOMElement* root = doc.AddElem(nullptr, "Envelope", kSoapNs);
  ASSERT_NE(nullptr, root);
  EXPECT_EQ(root, doc.GetRootElement());
  EXPECT_EQ(nullptr, root->getNamespaceURI());
}

TEST(DOMSupportTest, SearchesFindDescendantsInDocumentOrder) {
  DOMSupport doc;
  std::string xml = std::string("<s:Envelope xmlns:s=\"") + kSoapNs +
                    "\"><s:Body><i>1</i><g><i>2</i></g><i>3<!-- c -->4<b>x</b></i></s:Body></s:Envelope>";
  ASSERT_TRUE(doc.Parse(xml, false));
  DOMElement* root = doc.GetRootElement();
  DOMElement* body = FirstElementByNameNS(root, kSoapNs, "Body");
  ASSERT_NE(nullptr, body);
  EXPECT_EQ("2", StringFromNodeText(NthElementByName(body, "i", 1)));
  EXPECT_EQ("34", StringFromNodeText(LastElementByName(body, "i")));
  EXPECT_EQ("1", StringFromNodeText(FirstElementByName(root, "i")));
  EXPECT_EQ(nullptr, NthElementByName(body, "i", 3));
  EXPECT_EQ(nullptr, NthElementByNameNS(root, kSoapNs, "Body", 1));
  EXPECT_EQ(nullptr, LastElementByName(body, "missing"));
  EXPECT_EQ(body, LastElementByNameNS(root, kSoapNs, "Body"));
  EXPECT_EQ("", StringFromNodeText(FirstElementByName(root, "g")));
  EXPECT_EQ("", StringFromNodeText(nullptr));
  std::string text;
  EXPECT_TRUE(doc.ChildElementText(text, root, "Body", ""));
}

TEST(DOMSupportTest, SerializeDOMWritesAFile) {
  DOMSupport doc;
  ASSERT_TRUE(doc.CreateNew("", "root"));
  doc.AddTextElem(nullptr, "v", "\xC3\xA9", "");
  std::string path = testing::TempDir() + "dom_out.xml";
  ASSERT_TRUE(SerializeDOM(path.c_str(), doc.GetRootElement()));
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_NE(std::string::npos, content.str().find("<v>"));
  remove(path.c_str());
}

}  // namespace
