#ifndef VANTREL_AUTH_RADINTERNAL_H
#define VANTREL_AUTH_RADINTERNAL_H

#include "auth/RadClient.h"

// What the RADIUS client's other files need of a handle's insides.

// Sets the error text (format with one %s) and answers -1.
int RadFail(RadHandle* h, const char* format, const char* detail = "");
// The request holds a password of a vendor's kind (MS-CHAP responses).
void RadNoteChapPassword(RadHandle* h);
bool RadIsAccounting(const RadHandle* h);

#endif
