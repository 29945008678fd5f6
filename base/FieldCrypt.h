#ifndef VANTREL_BASE_FIELDCRYPT_H
#define VANTREL_BASE_FIELDCRYPT_H

#include <string>

class cpBuffer;

// Stored secrets (device credentials, session transcripts) are encrypted under
// a key derived from the configuration's SensitiveDataEncryptKey, and stored
// as they are when no key is configured. The key is read once per process.
// Every failure falls back to the input, so values stored before a key was
// set, or under another key, read back as their stored text.

// Whether a field key exists; copies it into key when it does.
bool LoadFieldKey(cpBuffer& key);
void EncryptField(cpBuffer& out, const cpBuffer& in);
void DecryptField(cpBuffer& out, const cpBuffer& in);
// With a key: the cipher blob as lower-case hex. Without one: the text itself.
// The database layer binds every value it writes, so the text is never
// SQL-escaped here; escaping would store doubled quotes.
std::string EncryptField(const std::string& text);
std::string DecryptField(const std::string& text);

// Quoting of user text for SQL literals between single quotes (where clauses
// built as text): every "'" is doubled and nothing else changes (the
// connection runs with standard conforming strings, so backslashes are
// ordinary characters). The answer belongs to a ring of the ten most recent
// results and stays valid for ten further calls; callers use it at once and
// never free it. Values given to inserts and updates are bound, never escaped.
const char* EscapeField(const char* text);
const char* EscapeField(const std::string& text);

#endif
