#ifndef VANTREL_DEVICES_DEVICETEXT_H
#define VANTREL_DEVICES_DEVICETEXT_H

#include <initializer_list>
#include <string>

#include "records/FieldText.h"  // HasControlCharacter

// The device's refusal in its answer to a show command: the first line that
// begins, blanks aside, with one of the family's refusal words ("%" for the
// Cisco line), without the blanks; "" for none. A refused read-back shows
// nothing, so its words must never be read as what it shows.
std::string RefusalIn(const char* output, std::initializer_list<const char*> starts);

#endif
