#ifndef VANTREL_BASE_CPSSTRINGS_H
#define VANTREL_BASE_CPSSTRINGS_H

#include <string>

// The text toolbox. C forms change the text in place; functions taking a char**
// may free the caller's malloc'd buffer and store a new one. "Case" in a name
// means ASCII letters compare without regard to case.

void cpsStripLeadingSpace(char* text);
void cpsStripLeadingSpace(std::string& text);
void cpsStripTrailingSpace(char* text);
void cpsStripTrailingSpace(std::string& text);
char* cpsStripAllSpace(char* text);
void cpsStripAllSpace(std::string& text);
void cpsCanonifyWhitespace(std::string& text);
void cpsCanonifyWhitespace(char* text);
bool cpsStringIsAllWhitespace(const char* text);
bool cpsStringIsAllWhitespace(const std::string& text);
void cpsStripMatchingQuotes(char* text);
void cpsStripMatchingQuotes(std::string& text);

void cpsLower(char* text);
void cpsUpper(char* text);
void cpsLower(std::string& text);
void cpsUpper(std::string& text);
bool cpsStringStartsWith(const char* prefix, const char* text, bool ignoreCase);
const char* cpsFindStrCase(const char* text, const char* search);
char* cpsFindStrCase(char* text, const char* search);
char* cpsStrSep(char** cursor, const char* delimiters);
bool cpsTextToIndex(unsigned int& index, const std::string& text, const char** words, bool ignoreCase,
                    bool allowPrefix);
double cpsSimilarity(const std::string& a, const std::string& b);

void cpsReplace(char** text, const char* search, const char* replacement);
void cpsReplace(std::string& text, const char* search, const char* replacement);
void cpsChangeLineFeeds(char** text, const char* lineEnd);
void cpsChangeLineFeeds(std::string& text, const std::string& lineEnd);
void cpsFixExtraCarriageReturns(char** text);
void cpsFixExtraCarriageReturns(std::string& text);

char* cpsCopyN(const char* data, int count);
char* cpsBufferToString(const unsigned char* data, unsigned int count);
void cpsPassClear(std::string& text);

#endif
