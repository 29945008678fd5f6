#ifndef VANTREL_WEB_FORMFIELDS_H
#define VANTREL_WEB_FORMFIELDS_H

#include <string>
#include <vector>

#include "web/Markup.h"

// The writers of form fields and table cells. Every value they take is text
// and is escaped for the place it lands (attribute or content), so a page
// hands over what it holds and never escapes by hand. Markup goes in only
// where the caller says so by wrapping it in Markup. Field names are the
// page's own constants and go in as given. What they return is Markup, ready
// to join onto a page's own.

// <input name='N' id='N' size='S' type='text' value='V'/>
Markup TextField(const char* name, const std::string& value, int size);
// <input type='password' name='N' id='N' size='S'/>: a password never goes
// back to the browser, so the field has no value.
Markup PasswordField(const char* name, int size);
// <input type='hidden' name='N' value='V'/>
Markup HiddenField(const char* name, const std::string& value);
Markup HiddenField(const char* name, int value);
// <label><input type='checkbox' name='N' id='N' checked='checked'/>L</label>;
// an unchecked box lacks the checked attribute. The label is text.
Markup CheckboxField(const char* name, bool checked, const std::string& label);

// <label for='N'>T</label>, the text escaped.
Markup LabelFor(const char* name, const std::string& text);

// The rows of a device login prompt: the login (filled with the given one),
// its password and, when the device takes one, the enable password.
Markup CredentialRows(const std::string& login, bool enablePass);

// One choice of a select: the value posted and the text shown.
struct SelectOption {
  std::string value;
  std::string text;
};

// <option value='V' selected='selected'>T</option>, the mark empty when not
// selected (the blank before it stays); the text is cut by
// CgiPage::LimitText(text, limit).
Markup OptionTag(const std::string& value, const std::string& text, bool selected, int limit);
// <select id='N' name='N'> and the options, the one whose value equals
// selected marked, then </select>.
Markup SelectField(const char* name, const std::vector<SelectOption>& options, const std::string& selected,
                   int limit);

#endif
