#include "web/FormFields.h"

#include "web/CgiPage.h"

std::string TextField(const char* name, const std::string& value, int size) {
  return std::string("<input name='") + name + "' id='" + name + "' size='" + std::to_string(size) +
         "' type='text' value='" + CgiPage::EscapeHTMLString(value) + "'/>";
}
