/*
 * Checks the short reading of a SOAP request that yields an operation name and its parameters
 * without building a document for the caller. Outline flattens that result into one string, so a
 * table of envelopes can be compared with expected text, refusals included. The second test keeps
 * the outline itself and asks it for single parameters by name, where repeated, nested and absent
 * ones have to be told apart.
 */
#include "soap/RequestOutline.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/soap/SoapTest.h"

namespace {

// "operation: name=text, ..." with "*" after a parameter that holds
// elements; "none" when the outline cannot be read.
std::string Outline(const std::string& xml) {
  RequestOutline outline;
  if (!ReadRequestOutline(xml, outline)) return "none";
  std::string out = outline.operation + ":";
  for (const RequestOutline::Parameter& p : outline.parameters) {
    // Only the parameter's own text is shown: an entry of x<b>y</b>z comes out as "entry=xz*", the
    // y belonging to the inner element.
    out += " " + p.name + "=" + p.text + (p.holdsElements ? "*" : "");
  }
  return out;
}

// Blanks matter here: a space before GetACL makes a text node the Body's first child, so the
// outline is "none", whereas the spaces in an ID of " 7 " are kept as they are.
TEST(RequestOutlineTest, TheOperationIsTheBodysFirstChildNodeAsTheLibraryFindsIt) {
  const struct {
    const char* what;
    std::string xml;
    const char* outline;
  } cases[] = {
      {"parameters in order, with their own text only",
       Envelope("<e:Body><GetACL><login>a</login><sessionKey>k</sessionKey><ID> 7 </ID><entry>x<b>y</b>z</entry>"
                "</GetACL></e:Body>"),
       "GetACL: login=a sessionKey=k ID= 7  entry=xz*"},
      {"a Header before the Body", Envelope("<e:Header><h>1</h></e:Header><e:Body><AddEntry/></e:Body>"), "AddEntry:"},
      {"the first Body in document order, inside the Header",
       Envelope("<e:Header><e:Body><GetACL/></e:Body></e:Header><e:Body><AddEntry/></e:Body>"), "GetACL:"},
      {"a Body of another namespace is no Body",
       Envelope("<Body><GetACL/></Body><e:Body><AddEntry><ID>2</ID></AddEntry></e:Body>"), "AddEntry: ID=2"},
      {"blanks before the operation", Envelope("<e:Body> <GetACL/></e:Body>"), "none"},
      {"an empty Body", Envelope("<e:Body></e:Body>"), "none"},
      {"no Body", Envelope("<e:Header/>"), "none"},
      {"a root that is no envelope", "<Envelope><e:Body xmlns:e='http://schemas.xmlsoap.org/soap/envelope/'>"
                                     "<GetACL/></e:Body></Envelope>", "none"},
      {"a text for the library", Envelope("<e:Body><GetACL><!-- c --></GetACL></e:Body>"), "none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.outline, Outline(c.xml)) << c.what;
  }
}

// With IDs 1 and 2 the answer is 2. The last login holds an element, so LastText returns false
// rather than falling back to the earlier plain "a".
TEST(RequestOutlineTest, TheLastParameterOfANameCountsUnlessItHoldsElements) {
  RequestOutline outline;
  ASSERT_TRUE(ReadRequestOutline(
      Envelope("<e:Body><GetACL><ID>1</ID><login>a</login><ID>2</ID><login><b/>c</login></GetACL></e:Body>"), outline));
  std::string text;
  bool present = false;
  EXPECT_TRUE(outline.LastText("ID", text, present));
  EXPECT_EQ("2", text);
  EXPECT_TRUE(present);
  EXPECT_FALSE(outline.LastText("login", text, present));
  // A name that never occurs is still a success, with empty text; only the present flag tells it
  // from a parameter sent empty.
  EXPECT_TRUE(outline.LastText("sessionKey", text, present));
  EXPECT_EQ("", text);
  EXPECT_FALSE(present);
}

}  // namespace
