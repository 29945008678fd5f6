#ifndef VANTREL_AUTH_TACFIELDS_H
#define VANTREL_AUTH_TACFIELDS_H

#include <string>
#include <vector>

#include "base/Result.h"

// Splits a TACACS+ server line into fields separated by blanks or tabs. A
// field that begins with "#" starts a comment that runs to the end. A field
// may be enclosed in double quotes, inside which a backslash escapes a double
// quote or a backslash. Refused, with the reason, for more than maxFields
// fields or a malformed quoted field.
Result TacSplitFields(const std::string& line, size_t maxFields, std::vector<std::string>& fields);

#endif
