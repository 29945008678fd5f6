/*
 * Translates between names and numbers through constant tables walked up to the null name, from
 * exact matches to a lookup that trims its text, takes a written number as it is and otherwise
 * falls back on the most similar name.
 */
#include "base/cpPairData.h"

#include <cstdlib>

#include "base/cpStringArray.h"
#include "base/cpsNumbers.h"
#include "base/cpsStrings.h"

const char* cpLookupString(const cpPairData_t* table, double value, const char* fallback) {
  for (; table->name; ++table)
    if (table->value == value) return table->name;
  return fallback;
}

double cpStringToValue(const cpPairData_t* table, const std::string& text, double fallback) {
  for (; table->name; ++table)
    if (text == table->name) return table->value;
  return fallback;
}

double cpNearestStringToValue(const cpPairData_t* table, const std::string& text, bool keepCase) {
  cpStringArray names;
  names.PushCopy(table);
  if (names.empty()) {
    while (table->name) ++table;
    return table->value;
  }
  if (!keepCase) names.Iterate(static_cast<void (*)(char*)>(cpsLower));
  // The index found among the names is used directly as a table row, so the names must keep the
  // table's order.
  return table[names.MostSimilar(text)].value;
}

double cpValueOrNearestStringValue(const cpPairData_t* table, const std::string& text, bool keepCase) {
  std::string word(text.c_str());
  cpsStripLeadingSpace(word);
  cpsStripTrailingSpace(word);
  if (!keepCase) cpsLower(word);
  // A number wins over the names: " 2.5 " is trimmed and gives 2.5 without a look at the table.
  if (cpsWholeStringIsFloat(word.c_str())) return atof(word.c_str());
  return cpNearestStringToValue(table, word, true);
}

double cpValueOrNearestStringValueCase(const cpPairData_t* table, const std::string& text) {
  return cpValueOrNearestStringValue(table, text, false);
}
