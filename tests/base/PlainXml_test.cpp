#include "base/PlainXml.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/base/XmlReadings.h"

namespace {

// The forms clients write, each read alike by both.
const char* const kPlainForms[] = {
    "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><GetACL><login>reader</login>"
    "<sessionKey>0123abcd</sessionKey><ID>12</ID></GetACL></e:Body></e:Envelope>",
    "<?xml version='1.0' encoding='utf-8'?>\n<soap-env:Envelope xmlns:soap-env=\"http://schemas.xmlsoap.org/soap/"
    "envelope/\"><soap-env:Body><ns0:GetACL xmlns:ns0=\"http://vantrel.net/webservices/\"><ns0:login>a</ns0:login>"
    "</ns0:GetACL></soap-env:Body></soap-env:Envelope>",
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<s:Envelope xmlns:s='urn:s' "
    "xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'>\n  <s:Header/>\n  <s:Body>\n    <AddEntry "
    "xmlns='urn:w'>\n      <entry xsi:type='Entry' index = \"3\"><rule>Permit</rule></entry>\n    </AddEntry>\n"
    "  </s:Body>\n</s:Envelope>\n",
    "<a xmlns='urn:1'><b xmlns=''><c/></b><p:d xmlns:p='urn:2'><p:e xmlns:p='urn:3' p:y='1' x='2'/></p:d><f/></a>",
    "  <a>&lt;x&gt; &amp; &quot;q&quot; &apos;s&apos;]]<b\tk='v'>\t1 > 0</b ></a>  ",
    "<?xml version=\"1.0\"?><a></a>",
};

TEST(PlainXmlTest, ThePlainFormsReadAsTheLibraryReadsThem) {
  for (const char* xml : kPlainForms) {
    SCOPED_TRACE(xml);
    const std::string library = LibraryReading(xml);
    ASSERT_NE(library, "refused");
    EXPECT_EQ(PlainReading(xml), library);
  }
}

// Texts outside the plain form, well-formed or not: each is left to the
// library.
TEST(PlainXmlTest, EveryOtherTextIsLeftToTheLibrary) {
  const char* const cases[] = {
      "",
      "<a>",
      "<a></b>",
      "<a/><b/>",
      "<a/>text",
      "text<a/>",
      "<a><!-- comment --></a>",
      "<a><?pi x?></a>",
      "<a><![CDATA[x]]></a>",
      "<!DOCTYPE a><a/>",
      " <?xml version='1.0'?><a/>",
      "<?xml version='1.1'?><a/>",
      "<?xml version='1.0' encoding='ISO-8859-1'?><a/>",
      "<?xml-stylesheet href='s'?><a/>",
      "<a>&#65;</a>",
      "<a>&nbsp;</a>",
      "<a>&amp</a>",
      "<a>]]></a>",
      "<a>\r\n</a>",
      "<a>caf\xc3\xa9</a>",
      "<a>\x01</a>",
      "<p:a/>",
      "<a p:x='1'/>",
      "<a x='1' x='2'/>",
      "<a xmlns:p='urn:1' xmlns:q='urn:1' p:x='1' q:x='2'/>",
      "<a xmlns:p=''/>",
      "<xmlns:a/>",
      "<a x=1/>",
      "<a x='<'/>",
      "<a x='1'y='2'/>",
      "<a:b:c/>",
      "<1a/>",
      "<a\xe9/>",
      "<a></a >x",
  };
  for (const char* xml : cases) {
    SCOPED_TRACE(xml);
    EXPECT_EQ(PlainReading(xml), "refused");
  }
}

// Every text one byte away from a plain form: whatever the reader takes,
// the library takes and reads alike.
// Well-formed texts past what clients write: attributes in the reserved
// namespace, references in attribute values, a tag of many attributes and
// many prefixes bound at once, deep nesting. Each reads as the library reads
// it.
TEST(PlainXmlTest, WellFormedTextsPastTheClientFormsReadAsTheLibraryReadsThem) {
  // An open tag with n attributes of the form.
  auto openTag = [](const char* form, int n) {
    std::string tag = "<a";
    for (int i = 0; i < n; ++i) {
      char one[64];
      snprintf(one, sizeof one, form, i);
      tag += one;
    }
    return tag;
  };
  // levels nested elements, each binding five prefixes.
  auto nested = [&openTag](int levels) {
    std::string xml;
    for (int i = 0; i < levels; ++i) xml += openTag(" xmlns:p%d='urn:x'", 5) + "><p4:b>t</p4:b>";
    for (int i = 0; i < levels; ++i) xml += "</a>";
    return xml;
  };
  const std::string cases[] = {
      "<a xmlns:xml='http://www.w3.org/XML/1998/namespace'/>",
      "<a xml:lang='en'>x</a>",
      "<a x='&amp;&lt;'>&gt;</a>",
      openTag(" x%d='1'", 500) + "/>",
      nested(200),
  };
  for (const std::string& xml : cases) {
    SCOPED_TRACE(xml.substr(0, 80));
    const std::string library = LibraryReading(xml);
    ASSERT_NE(library, "refused");
    EXPECT_EQ(PlainReading(xml), library);
  }
}

TEST(PlainXmlTest, WhatItReadsOneByteAwayTheLibraryReadsAlike) {
  const char replacements[] = "<>/:='\"& \nax1_-.?!;";
  int read = 0;
  auto check = [&read](const std::string& variant) {
    const std::string plain = PlainReading(variant);
    if (plain == "refused") return;
    ++read;
    EXPECT_EQ(plain, LibraryReading(variant)) << variant;
  };
  for (const char* form : kPlainForms) {
    const std::string xml(form);
    for (size_t at = 0; at < xml.size(); ++at) {
      check(xml.substr(0, at) + xml.substr(at + 1));
      check(xml.substr(0, at) + xml[at] + xml.substr(at));
      for (const char* r = replacements; *r; ++r) {
        std::string variant = xml;
        variant[at] = *r;
        check(variant);
      }
    }
  }
  EXPECT_GT(read, 1000);  // the sweep reaches well past the forms themselves
}

}  // namespace
