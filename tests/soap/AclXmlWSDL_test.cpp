/*
 * Checks the XML schema types that describe access lists to web service clients. The fixture
 * writes them under a fresh schema root and serialises the result, so each test can look at the
 * same schema as a DOM tree or as text. The tree serves for order, counts and single attributes,
 * the text for whole elements exactly as a client receives them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acl/AclXml.h"
#include "soap/WSDLBuilder.h"

namespace {

// Keeps element nodes only, so that positions such as [0] count elements and are not shifted by
// text or comments between them.
std::vector<DOMElement*> Children(DOMElement* e) {
  std::vector<DOMElement*> children;
  for (DOMNode* n = e->getFirstChild(); n; n = n->getNextSibling()) {
    if (n->getNodeType() == DOMNode::ELEMENT_NODE) children.push_back(static_cast<DOMElement*>(n));
  }
  return children;
}

// The DOM gives empty text for an attribute that is absent, so the tests read "" as "not written".
std::string Attribute(DOMElement* e, const char* name) {
  XStr xname(name);
  return StringFromXStr(e->getAttribute(xname.unicodeForm()));
}

// The members of the named complex type, as in the serialised schema.
class SchemaTypes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mBuilder.CreateNew(WSDLBuilder::kSchemaNs, "s:schema"));
    // The types become children of the root, so a complex type is always one level below it.
    AclXml().OutputWSDLTypes(mBuilder, mBuilder.GetRootElement());
    ASSERT_TRUE(mBuilder.Serialize(mText, nullptr));
  }

  // Steps from the type through its first child, the sequence, to the member. Returns null when
  // either name is unknown, so check the result before using it.
  DOMElement* Member(const char* type, const char* member) {
    for (DOMElement* complex : Children(mBuilder.GetRootElement())) {
      if (Attribute(complex, "name") != type) continue;
      for (DOMElement* element : Children(Children(complex).at(0))) {
        if (Attribute(element, "name") == member) return element;
      }
    }
    return nullptr;
  }

  WSDLBuilder mBuilder;
  std::string mText;
};

TEST_F(SchemaTypes, SevenTypesInOrder) {
  std::string names;
  for (DOMElement* complex : Children(mBuilder.GetRootElement())) {
    EXPECT_EQ("s:complexType", StringFromXStr(complex->getTagName()));
    ASSERT_EQ(1u, Children(complex).size());
    EXPECT_EQ("s:sequence", StringFromXStr(Children(complex)[0]->getTagName()));
    names += Attribute(complex, "name") + ",";
  }
  EXPECT_EQ("entry,networkEntry,serviceEntry,ruleList,networkList,serviceList,access-control-list,", names);
  // The path is root, first type (entry), its sequence, then the members.
  EXPECT_EQ(24u, Children(Children(Children(mBuilder.GetRootElement())[0])[0]).size());
}

TEST_F(SchemaTypes, MemberAttributesAsSerialised) {
  // The serialiser writes attributes sorted by name.
  const char* expected[] = {
      "<s:element default=\"false\" minOccurs=\"0\" name=\"log\" type=\"s:boolean\"/>",
      "<s:element minOccurs=\"0\" name=\"entryNumber\" type=\"s:int\"/>",
      "<s:element name=\"ID\" type=\"s:int\"/>",
      "<s:element maxOccurs=\"unbounded\" minOccurs=\"0\" name=\"entry\" type=\"tns:entry\"/>",
      "<s:element maxOccurs=\"unbounded\" minOccurs=\"0\" name=\"entry\" type=\"tns:networkEntry\"/>",
      "<s:element name=\"network\" type=\"s:string\"/>",
      "<s:element minOccurs=\"0\" name=\"modifyTime\" type=\"s:integer\"/>",
      "<s:element maxOccurs=\"unbounded\" minOccurs=\"0\" name=\"serviceDefinition\" type=\"tns:serviceList\"/>",
  };
  for (const char* element : expected) EXPECT_NE(std::string::npos, mText.find(element)) << element << "\n" << mText;
}

TEST_F(SchemaTypes, EveryEntryMemberIsOptionalAndSingle) {
  for (DOMElement* member : Children(Children(Children(mBuilder.GetRootElement())[0])[0])) {
    EXPECT_EQ("0", Attribute(member, "minOccurs")) << Attribute(member, "name");
    // Without maxOccurs, XML Schema allows an element at most once.
    EXPECT_EQ("", Attribute(member, "maxOccurs")) << Attribute(member, "name");
  }
  ASSERT_NE(nullptr, Member("ruleList", "ID"));
  // An absent minOccurs means 1, so a rule list must carry its ID.
  EXPECT_EQ("", Attribute(Member("ruleList", "ID"), "minOccurs"));
  EXPECT_EQ(1u, [this] {
    size_t count = 0;
    // Stepping one character past each match lets the search move on. The shorter "s:int" is not
    // counted, so the single match is the type of modifyTime.
    for (size_t at = 0; (at = mText.find("s:integer", at)) != std::string::npos; ++at) ++count;
    return count;
  }());
}

}  // namespace
