#include "web/FormFields.h"

#include "web/CgiPage.h"

// Field names are the pages' own constants and the same escaped.
Markup TextField(const char* name, const std::string& value, int size) {
  return Markup("<input name='") + name + "' id='" + name + "' size='" + std::to_string(size) +
         "' type='text' value='" + value + "'/>";
}

Markup PasswordField(const char* name, int size) {
  return Markup("<input type='password' name='") + name + "' id='" + name + "' size='" + std::to_string(size) +
         "'/>";
}

Markup HiddenField(const char* name, const std::string& value) {
  return Markup("<input type='hidden' name='") + name + "' value='" + value + "'/>";
}

Markup HiddenField(const char* name, int value) { return HiddenField(name, std::to_string(value)); }

Markup CheckboxField(const char* name, bool checked, const std::string& label) {
  return Markup("<label><input type='checkbox' name='") + name + "' id='" + name + "'" +
         (checked ? Markup(" checked='checked'") : Markup()) + "/>" + label + "</label>";
}

Markup LabelFor(const char* name, const std::string& text) {
  return Markup("<label for='") + name + "'>" + text + "</label>";
}

Markup CredentialRows(const std::string& login, bool enablePass) {
  Markup rows = Markup("<tr><td>Login: </td><td>") + TextField("promptDeviceLoginName", login, 20) +
                "</td></tr>\n<tr><td>Password: </td><td>" + PasswordField("promptDevicePassword", 20) + "</td></tr>\n";
  if (enablePass) {
    rows += Markup("<tr><td>Enable Password:  </td><td>") + PasswordField("promptDeviceEnable", 20) + "</td></tr>\n";
  }
  return rows;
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
