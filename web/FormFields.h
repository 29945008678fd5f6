#ifndef VANTREL_WEB_FORMFIELDS_H
#define VANTREL_WEB_FORMFIELDS_H

#include <string>

// Form fields whose values are text: a value is escaped for its attribute
// here, so a page hands over what it holds and never escapes by hand. Names
// are the page's own constants and go in as given.

// <input name='N' id='N' size='S' type='text' value='V'/>
std::string TextField(const char* name, const std::string& value, int size);

#endif
