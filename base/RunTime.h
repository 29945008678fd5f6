#ifndef VANTREL_BASE_RUNTIME_H
#define VANTREL_BASE_RUNTIME_H

#include <string>

// Small text and time helpers shared by every subsystem.

// Seconds since the epoch with a millisecond fraction.
double Now();
// Now() as a quoted SQL literal ('1234.567000'), for conditions built as text.
std::string NowExpr();

// Cell transforms for tables of malloc'd texts: each replaces *cell by a new
// malloc'd text and frees the old one; without memory the cell stays as it is.
// Epoch seconds become local "%D %R" (03/02/09 13:20); zero becomes empty.
void TimestampToDate(char** cell);
// An empty or blank name becomes "*no name set*".
void NoNameSet(char** cell);

// A 10-character year-first date (2009-03-31, 2009.03.31) becomes 03/31/2009;
// anything else is left alone and answers false.
bool FixupDateForParsing(std::string& date);
// Wraps a search filter in "*" so it matches anywhere in a name.
void PrepareFilterString(std::string& filter);
// The text itself up to 200 characters, else its first 200 and "...". The
// shortened form lives in a static text that the next shortening replaces.
const std::string& ShortenForLog(const std::string& text);

// Whether list changes need approval before deployment (RequireACLApproval,
// read once per process).
bool UseApproval();
// Replaces every branding marker ("<!--PRODUCTNAME-->") by the configured
// product name (ProductName, default "Quorvex").
void BrandStrings(std::string& text);
// The branding marker and the configured product name it stands for.
extern const char kProductNameMarker[];
std::string ProductName();
void Brand(std::string& text);
// Where an administrator's replacement for a branded page lies:
// BaseDir() + "html/custom/" + name. Whether it exists is the caller's test.
std::string GetRebrandFile(const std::string& name);

// The QAMode switch of the main configuration, read on every call.
bool QAMode();

#endif
