/*
 * Checks the limits that CheckXmlShape puts on an XML text and the messages made from its faults.
 * A table pairs each text with a set of limits and the one fault expected. The strict limits are
 * tiny so that short texts can reach them, while the default limits serve the document type cases.
 */
#include "base/XmlShape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Times(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

TEST(XmlShapeTest, TheBoundsAreMeasuredOnTheBytes) {
  XmlLimits strict;
  strict.maxBytes = 4096;
  // The cases sit on both sides of these values: three levels pass and four fail, a text of 8
  // bytes passes and one of 9 fails. The case of closed levels has exactly five elements and
  // passes.
  strict.maxDepth = 3;
  strict.maxElements = 5;
  strict.maxText = 8;
  strict.allowDoctype = false;
  XmlLimits lists;  // the defaults: a document type line is allowed
  struct Case {
    const char* what;
    std::string xml;
    // Held by reference, so the limits have to outlive the table.
    const XmlLimits& limits;
    XmlShapeFault fault;
  };
  // In the byte bound case the text has 3 + 4096 + 4 = 4103 bytes, and its content also breaks the
  // text bound of 8. The expected kTooLarge shows that the size is reported ahead of the text.
  const Case cases[] = {
      {"within every bound", "<?xml version='1.0'?><a><b>12345678</b><c/></a>", strict, XmlShapeFault::kNone},
      {"three levels", "<a><b><c/></b></a>", strict, XmlShapeFault::kNone},
      {"four levels", "<a><b><c><d>x</d></c></b></a>", strict, XmlShapeFault::kTooDeep},
      {"closed levels count no more", "<a><b><c/></b><b><c/></b></a>", strict, XmlShapeFault::kNone},
      {"six elements", "<a><b/><b/><b/><b/><b/></a>", strict, XmlShapeFault::kTooManyElements},
      {"a text of nine bytes", "<a>123456789</a>", strict, XmlShapeFault::kTextTooLong},
      {"a CDATA section of nine bytes", "<a><![CDATA[123456789]]></a>", strict, XmlShapeFault::kTextTooLong},
      {"markup in a comment is no element", "<a><!-- <b><c><d><e> --></a>", strict, XmlShapeFault::kNone},
      {"'>' inside an attribute value", "<a x='>>'><b y=\"/\">1</b></a>", strict, XmlShapeFault::kNone},
      {"a document type line where none is allowed", "<!DOCTYPE a SYSTEM 'a.dtd'><a/>", strict,
       XmlShapeFault::kDoctype},
      {"an entity declaration outside a document type", "<!ENTITY x 'y'><a/>", lists, XmlShapeFault::kDoctype},
      {"the list writer's document type line", "<!DOCTYPE ACL SYSTEM \"acl.dtd\">\n<a/>", lists,
       XmlShapeFault::kNone},
      {"an internal subset", "<!DOCTYPE a [<!ENTITY x 'y'>]><a>&x;</a>", lists, XmlShapeFault::kDoctype},
      {"a bracket inside the system literal", "<!DOCTYPE a SYSTEM 'a[1].dtd'><a/>", lists, XmlShapeFault::kNone},
      {"257 levels by default", Times("<a>", 257) + Times("</a>", 257), lists, XmlShapeFault::kTooDeep},
      {"over the byte bound", "<a>" + std::string(4096, ' ') + "</a>", strict, XmlShapeFault::kTooLarge},
      {"an unfinished text is measured as far as it goes", "<a><b", strict, XmlShapeFault::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.fault, CheckXmlShape(c.xml, c.limits)) << c.what;
  }
}

TEST(XmlShapeTest, MessagesNameTheBound) {
  XmlLimits limits;
  limits.maxDepth = 64;
  limits.allowDoctype = false;
  // The number comes from the limits passed in, so the message needs the same limits as the check.
  EXPECT_EQ("Elements nested deeper than 64 levels", XmlShapeMessage(XmlShapeFault::kTooDeep, limits));
  EXPECT_EQ("Document type declarations are not accepted", XmlShapeMessage(XmlShapeFault::kDoctype, limits));
  EXPECT_EQ("", XmlShapeMessage(XmlShapeFault::kNone, limits));
}

}  // namespace
