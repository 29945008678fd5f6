#include "web/FormFields.h"

#include <gtest/gtest.h>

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
  for (const auto& c : cases) EXPECT_EQ(TextField("n", c.value, 9), c.field) << c.value;
}

}  // namespace
