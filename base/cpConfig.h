#ifndef VANTREL_BASE_CPCONFIG_H
#define VANTREL_BASE_CPCONFIG_H

#include <string>

#include "base/cpStringArray.h"

class cpBuffer;

// An ordered set of "key=value" lines. Keys compare without regard to case,
// values with it; lookups scan from the first line and the first match wins.
// Setting a key removes all its lines and puts the new one first, so values set
// by code take precedence over those read from a file. Lines without "=" and
// empty lines are kept, so a file survives a read and write cycle. There is no
// comment syntax, quoting or escaping. Packs as its string array of lines.
class cpConfig : public cpStringArray {
 public:
  cpConfig() {}
  cpConfig(const cpConfig& other) : cpStringArray(other) {}
  // A file that cannot be read leaves the configuration empty.
  explicit cpConfig(std::string path) { ReadConfigFile(path); }
  cpConfig& operator=(const cpConfig& other) {
    cpStringArray::operator=(other);
    return *this;
  }

  bool ReadConfigFile(const std::string& path);
  // Appends the text's lines with the blanks around the first "=" removed.
  bool ReadConfigFileString(const char* text);
  bool ReadConfigFileString(const std::string& text) { return ReadConfigFileString(text.c_str()); }

  // The value of the first line of the key, or the default pointer itself;
  // valid until the configuration changes.
  const char* GetConfigValue(const std::string& key, const char* defaultValue) const;
  bool HasKey(const std::string& key) const;
  bool HasKeyValue(const std::string& key) const;
  // By line: the value part ("" without "="), and the key part (the whole
  // line without "="). The index must be below size().
  const char* GetConfigValue(unsigned index) const;
  void ConfigName(std::string& out, unsigned index) const;
  void GetAll(cpStringArray& keys, cpStringArray& values) const;

  // Numbers take k, m and g multipliers; a value that is no number reads 0,
  // an absent key the default.
  double GetConfigValue(const std::string& key, double defaultValue) const;
  int GetConfigValue(const std::string& key, int defaultValue) const;
  unsigned long GetConfigValue(const std::string& key, unsigned long defaultValue) const;
  bool GetConfigBoolValue(const std::string& key, bool defaultValue) const;
  // A human duration ("1 hr 30 min") in seconds; the default when absent or unreadable.
  long GetConfigDurationValue(const std::string& key, long defaultValue) const;
  // The value (or the default) split as a human list into out; answers the raw text.
  const char* GetConfigValue(cpStringArray& out, const std::string& key, const char* defaultValue,
                             const char* separators) const;
  // Values stored as Base64 by the matching setters.
  bool GetConfigValue(cpBuffer& out, const std::string& key) const;
  bool GetConfigValue(cpStringArray& out, const std::string& key) const;

  // prefix + suffix, or the suffix alone when that is absent and fallback is set.
  const char* GetConfigValueWithPrefix(const std::string& prefix, const std::string& suffix, bool fallback,
                                       const char* defaultValue) const;
  const char* GetConfigValueWithPrefix(const std::string& prefix, int n, bool fallback,
                                       const char* defaultValue) const;
  int GetConfigValueWithPrefix(const std::string& prefix, int n, bool fallback, int defaultValue) const;
  bool GetConfigValueWithPrefixBool(const std::string& prefix, int n, bool fallback, bool defaultValue) const;
  bool SetConfigValueWithPrefix(const std::string& prefix, int n, const char* value);
  bool SetConfigValueWithPrefix(const std::string& prefix, int n, int value);
  bool SetConfigValueWithPrefix(const std::string& prefix, int n, unsigned long value);

  bool SetConfigValue(const std::string& key, const char* value);
  bool SetConfigValue(const std::string& key, const std::string& value) { return SetConfigValue(key, value.c_str()); }
  bool SetConfigValue(const std::string& key, unsigned long value);
  bool SetConfigValue(const std::string& key, int value);
  bool SetConfigValue(const std::string& key, double value);
  bool SetConfigValue(const std::string& key, const cpBuffer& value);
  bool SetConfigValue(const std::string& key, const cpStringArray& value);
  // Sets the key only when it is absent (a present empty value stays).
  bool OverrideDefault(const std::string& key, const char* value);
  bool OverrideDefault(const std::string& key, bool value);
  void RemoveKey(const std::string& key);
  // Takes every key=value of other whose value differs here or is absent here.
  bool UpdateConfigValues(const cpConfig& other, bool& changed);

  // All lines, each ending with "\n"; malloc'd, the caller frees it.
  char* WriteConfigToString() const;
  void WriteConfigToString(std::string& out) const;
  // Through a fresh file renamed into place (cpOverwriteFile), keeping the
  // former file's owner and mode when it may be trusted.
  bool WriteConfigFile(const std::string& path) const;
};

// The main configuration: "vantrel.conf", read once at the start of every
// process; code fills in defaults where a key is absent.
extern cpConfig gConfig;

#endif
