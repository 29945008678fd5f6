#ifndef VANTREL_BASE_CPPAIRDATA_H
#define VANTREL_BASE_CPPAIRDATA_H

#include <string>

// One row of a constant name/value table; a table ends at a row whose name is
// null (that row still carries a value: the answer for a table without rows).
struct cpPairData_t {
  const char* name;
  double value;
};

// The name of the first row holding exactly value; fallback when none does.
const char* cpLookupString(const cpPairData_t* table, double value, const char* fallback);
// The value of the first row named exactly text; fallback when none is.
double cpStringToValue(const cpPairData_t* table, const std::string& text, double fallback);
// The value of the row whose name is most similar to text; names are
// lower-cased first unless keepCase is set.
double cpNearestStringToValue(const cpPairData_t* table, const std::string& text, bool keepCase);
// A number written in text, or else the value of the most similar name; the
// trimmed text is lower-cased first unless keepCase is set.
double cpValueOrNearestStringValue(const cpPairData_t* table, const std::string& text, bool keepCase);
double cpValueOrNearestStringValueCase(const cpPairData_t* table, const std::string& text);

#endif
