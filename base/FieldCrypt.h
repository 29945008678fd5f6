#ifndef VANTREL_BASE_FIELDCRYPT_H
#define VANTREL_BASE_FIELDCRYPT_H

#include <string>

// Quoting of user text for SQL literals between single quotes: every "'" is
// doubled and nothing else changes (the connection runs with standard
// conforming strings, so backslashes are ordinary characters). The answer
// belongs to a ring of the ten most recent results and stays valid for ten
// further calls; callers use it at once and never free it.
const char* EscapeField(const char* text);
const char* EscapeField(const std::string& text);

#endif
