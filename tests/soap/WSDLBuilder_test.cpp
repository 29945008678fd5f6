#include "soap/WSDLBuilder.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/base/XmlLibraryEnvironment.h"

namespace {

const ::testing::Environment* const gXmlLibrary = ::testing::AddGlobalTestEnvironment(new XmlLibraryEnvironment);

std::string AttributeOrNone(DOMElement* e, const char* name) {
  XStr xname(name);
  return e->hasAttribute(xname.unicodeForm()) ? StringFromXStr(e->getAttribute(xname.unicodeForm())) : "<none>";
}

TEST(WSDLBuilderTest, TypedMembersGoUnderTheCurrentSequence) {
  WSDLBuilder builder;
  ASSERT_TRUE(builder.CreateNew(WSDLBuilder::kSchemaNs, "s:schema"));
  DOMElement* type = builder.ComplexType(nullptr, "pair");
  DOMElement* sequence = builder.Sequence(nullptr);
  EXPECT_EQ(builder.GetRootElement(), type->getParentNode());
  EXPECT_EQ(type, sequence->getParentNode());
  EXPECT_EQ("pair", AttributeOrNone(type, "name"));
  EXPECT_EQ(WSDLBuilder::kSchemaNs, StringFromXStr(sequence->getNamespaceURI()));

  struct Case {
    DOMElement* member;
    const char *type, *minOccurs, *maxOccurs;
  };
  const Case cases[] = {
      {builder.AddString("a", 1, 1), "s:string", "<none>", "<none>"},
      {builder.AddInt("b", 0, 1), "s:int", "0", "<none>"},
      {builder.AddBool("c", 0, -1), "s:boolean", "0", "unbounded"},
      {builder.AddInteger("d", 1, 3), "s:integer", "<none>", "3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sequence, c.member->getParentNode());
    EXPECT_EQ("s:element", StringFromXStr(c.member->getTagName()));
    EXPECT_EQ(c.type, AttributeOrNone(c.member, "type"));
    EXPECT_EQ(c.minOccurs, AttributeOrNone(c.member, "minOccurs"));
    EXPECT_EQ(c.maxOccurs, AttributeOrNone(c.member, "maxOccurs"));
  }
}

}  // namespace
