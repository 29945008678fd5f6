#include "web/FormFields.h"

#include "web/CgiPage.h"

std::string TextField(const char* name, const std::string& value, int size) {
  return std::string("<input name='") + name + "' id='" + name + "' size='" + std::to_string(size) +
         "' type='text' value='" + HtmlText(value) + "'/>";
}

std::string PasswordField(const char* name, int size) {
  return std::string("<input type='password' name='") + name + "' id='" + name + "' size='" + std::to_string(size) +
         "'/>";
}

std::string HiddenField(const char* name, const std::string& value) {
  return std::string("<input type='hidden' name='") + name + "' value='" + HtmlText(value) + "'/>";
}

std::string HiddenField(const char* name, int value) { return HiddenField(name, std::to_string(value)); }

std::string CheckboxField(const char* name, bool checked, const std::string& label) {
  return std::string("<label><input type='checkbox' name='") + name + "' id='" + name + "'" +
         (checked ? " checked='checked'" : "") + "/>" + HtmlText(label) + "</label>";
}

Markup OptionTag(const std::string& value, const std::string& text, bool selected, int limit) {
  return Markup("<option value='") + value + "' " + (selected ? Markup("selected='selected'") : Markup()) + ">" +
         CgiPage::LimitText(text, limit) + "</option>";
}

Markup SelectField(const char* name, const std::vector<SelectOption>& options, const std::string& selected,
                   int limit) {
  Markup select = Markup("<select id='") + name + "' name='" + name + "'>";
  for (const SelectOption& option : options) {
    select += OptionTag(option.value, option.text, option.value == selected, limit);
  }
  return select + "</select>";
}
