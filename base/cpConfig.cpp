/*
 * Keeps the configuration as plain text lines and answers lookups by scanning them, with no index
 * or parsed copy beside them. Reading trims each line into the tight "key=value" form that ValueOf
 * needs for a match. The typed getters fetch text by key and convert it on every call. The typed
 * setters turn their value into text and end in the SetConfigValue that takes a char pointer, the
 * one place where a key and value to be set are checked.
 */
#include "base/cpConfig.h"

#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/cpBase64.h"
#include "base/cpBuffer.h"
#include "base/cpFile.h"
#include "base/cpString.h"
#include "base/cpsHumanTime.h"
#include "base/cpsNumbers.h"
#include "base/cpsStrings.h"

cpConfig gConfig;

namespace {

// The value of a line that holds the key, or null.
const char* ValueOf(const char* line, const std::string& key) {
  // The "=" must follow the key at once: "port" matches "Port=1" but neither "portal=1" nor "port
  // =1". The index stays inside the line, as an equal prefix means the line is at least that long.
  if (strncasecmp(line, key.c_str(), key.size()) != 0 || line[key.size()] != '=') return nullptr;
  return line + key.size() + 1;
}

// The line with the whitespace around its first "=" removed; the line itself
// is already trimmed at both ends.
std::string TightenAroundEquals(const char* line) {
  // Only the first "=" counts: "a = b = c" becomes "a=b = c".
  const char* equals = strchr(line, '=');
  if (!equals) return line;
  const char* keyEnd = equals;
  while (keyEnd > line && cpIsWhitespace(keyEnd[-1])) --keyEnd;
  const char* value = equals + 1;
  while (cpIsWhitespace(*value)) ++value;
  return std::string(line, keyEnd - line) + "=" + value;
}

// Truncates toward zero into the int range.
int ToInt(double value) {
  // Tested before the cast, because converting a double beyond the int range is undefined: 3e9
  // gives 2147483647, while 2.9 gives 2 and -2.9 gives -2.
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(value);
}

}  // namespace

bool cpConfig::ReadConfigFile(const std::string& path) {
  std::string text;
  return cpReadTextFile(text, path) && ReadConfigFileString(text);
}

bool cpConfig::ReadConfigFileString(const char* text) {
  if (!text) return false;
  uint32_t first = size();
  if (!AddSplitLines(text)) return false;
  for (uint32_t i = first; i < size(); ++i) {
    std::string line = Get(i);
    cpsStripLeadingSpace(line);
    cpsStripTrailingSpace(line);
    assign(i, TightenAroundEquals(line.c_str()));
  }
  return true;
}

const char* cpConfig::GetConfigValue(const std::string& key, const char* defaultValue) const {
  for (uint32_t i = 0; i < size(); ++i) {
    const char* value = ValueOf(Get(i), key);
    if (value) return value;
  }
  return defaultValue;
}

bool cpConfig::HasKey(const std::string& key) const { return GetConfigValue(key, nullptr) != nullptr; }

bool cpConfig::HasKeyValue(const std::string& key) const {
  const char* value = GetConfigValue(key, nullptr);
  return value && *value;
}

const char* cpConfig::GetConfigValue(unsigned index) const {
  const char* equals = strchr(Get(index), '=');
  return equals ? equals + 1 : "";
}

void cpConfig::ConfigName(std::string& out, unsigned index) const {
  const char* line = Get(index);
  out.assign(line, strcspn(line, "="));
}

void cpConfig::GetAll(cpStringArray& keys, cpStringArray& values) const {
  for (uint32_t i = 0; i < size(); ++i) {
    const char* line = Get(i);
    const char* equals = strchr(line, '=');
    // A line without a key is left out of both arrays, so each key keeps the same position as its
    // value.
    if (!equals || equals == line) continue;
    keys.PushCopyN(line, static_cast<uint32_t>(equals - line));
    values.PushCopy(equals + 1);
  }
}

double cpConfig::GetConfigValue(const std::string& key, double defaultValue) const {
  const char* text = GetConfigValue(key, nullptr);
  if (!text) return defaultValue;
  double value = 0;
  cpsStringToDouble(text, value);
  return value;
}

int cpConfig::GetConfigValue(const std::string& key, int defaultValue) const {
  return ToInt(GetConfigValue(key, static_cast<double>(defaultValue)));
}

unsigned long cpConfig::GetConfigValue(const std::string& key, unsigned long defaultValue) const {
  double value = GetConfigValue(key, static_cast<double>(defaultValue));
  // Written as a negated range so that a NaN gives 0 too. The number is then cut to its low 32
  // bits: 4294967297 gives 1 and -1 gives 4294967295. The default takes the same path.
  if (!(value > -9.2e18 && value < 9.2e18)) return 0;
  return static_cast<uint32_t>(static_cast<int64_t>(value));
}

bool cpConfig::GetConfigBoolValue(const std::string& key, bool defaultValue) const {
  return cpsStringToBool(GetConfigValue(key, defaultValue ? "1" : "0"));
}

long cpConfig::GetConfigDurationValue(const std::string& key, long defaultValue) const {
  const char* text = GetConfigValue(key, nullptr);
  long seconds = defaultValue;
  if (text) cpsHumanTextToDuration(seconds, text);
  return seconds;
}

const char* cpConfig::GetConfigValue(cpStringArray& out, const std::string& key, const char* defaultValue,
                                     const char* separators) const {
  const char* text = GetConfigValue(key, defaultValue);
  out.clear();
  if (text) out.SplitHumanList(text, separators);
  return text;
}

bool cpConfig::GetConfigValue(cpBuffer& out, const std::string& key) const {
  const char* text = GetConfigValue(key, nullptr);
  if (!text) return false;
  // The text is decoded in place, so a failed decode still changes out, whereas an absent key
  // leaves it untouched.
  out = text;
  return cpBase64Decode(out);
}

bool cpConfig::GetConfigValue(cpStringArray& out, const std::string& key) const {
  cpBuffer packed;
  return GetConfigValue(packed, key) && out.Unpack(packed);
}

const char* cpConfig::GetConfigValueWithPrefix(const std::string& prefix, const std::string& suffix, bool fallback,
                                               const char* defaultValue) const {
  const char* value = GetConfigValue(prefix + suffix, defaultValue);
  // Compares pointers, not texts: an absent key hands back the default pointer itself, so a stored
  // value that merely reads like the default does not fall back. Prefix "log." and suffix "level"
  // try "log.level", then "level".
  if (value == defaultValue && fallback) value = GetConfigValue(suffix, defaultValue);
  return value;
}

const char* cpConfig::GetConfigValueWithPrefix(const std::string& prefix, int n, bool fallback,
                                               const char* defaultValue) const {
  // The number is the suffix, so prefix "host" and 3 look up "host3", and the fallback key is the
  // bare "3".
  return GetConfigValueWithPrefix(prefix, std::to_string(n), fallback, defaultValue);
}

int cpConfig::GetConfigValueWithPrefix(const std::string& prefix, int n, bool fallback, int defaultValue) const {
  // The temporary holding the default's digits lives until the whole expression ends, so atoi can
  // still read it. Unlike the getter without a prefix, atoi knows no multipliers: "8k" gives 8.
  return atoi(GetConfigValueWithPrefix(prefix, n, fallback, std::to_string(defaultValue).c_str()));
}

bool cpConfig::GetConfigValueWithPrefixBool(const std::string& prefix, int n, bool fallback,
                                            bool defaultValue) const {
  return cpsStringToBool(GetConfigValueWithPrefix(prefix, n, fallback, defaultValue ? "1" : "0"));
}

bool cpConfig::SetConfigValueWithPrefix(const std::string& prefix, int n, const char* value) {
  return SetConfigValue(prefix + std::to_string(n), value);
}

bool cpConfig::SetConfigValueWithPrefix(const std::string& prefix, int n, int value) {
  return SetConfigValue(prefix + std::to_string(n), value);
}

bool cpConfig::SetConfigValueWithPrefix(const std::string& prefix, int n, unsigned long value) {
  return SetConfigValue(prefix + std::to_string(n), value);
}

// The file holds one "key=value" line per key: a key with "=" or a line
// break, or a value with a line break, would be read back as other keys.
bool cpConfig::SetConfigValue(const std::string& key, const char* value) {
  // Copied before RemoveKey, as value may point into one of the lines about to be deleted, for
  // instance when it came from GetConfigValue. A null value is stored as empty.
  const std::string text = value ? value : "";
  if (key.empty() || key.find_first_of("=\r\n") != std::string::npos) return false;
  if (text.find_first_of("\r\n") != std::string::npos) return false;
  // Comes after both checks, so a refused key or value leaves the old lines in place.
  RemoveKey(key);
  return insert(0, key + "=" + text) != nullptr;
}

bool cpConfig::SetConfigValue(const std::string& key, unsigned long value) {
  return SetConfigValue(key, cpString::Create("%lu", value).c_str());
}

bool cpConfig::SetConfigValue(const std::string& key, int value) {
  return SetConfigValue(key, cpString::Create("%d", value).c_str());
}

bool cpConfig::SetConfigValue(const std::string& key, double value) {
  // "%f" keeps six decimals: 0.1234567 is stored as 0.123457.
  return SetConfigValue(key, cpString::Create("%f", value).c_str());
}

bool cpConfig::SetConfigValue(const std::string& key, const cpBuffer& value) {
  cpBuffer text(value);
  return cpBase64Encode(text) && SetConfigValue(key, text.c_str());
}

bool cpConfig::SetConfigValue(const std::string& key, const cpStringArray& value) {
  cpBuffer packed;
  value.Pack(packed);
  return SetConfigValue(key, packed);
}

bool cpConfig::OverrideDefault(const std::string& key, const char* value) {
  return HasKey(key) || SetConfigValue(key, value);
}

bool cpConfig::OverrideDefault(const std::string& key, bool value) { return OverrideDefault(key, value ? "1" : "0"); }

void cpConfig::RemoveKey(const std::string& key) {
  // Goes from the last line down, so a deletion shifts only lines already looked at.
  for (uint32_t i = size(); i-- > 0;) {
    if (ValueOf(Get(i), key)) DeleteIndex(i);
  }
}

bool cpConfig::UpdateConfigValues(const cpConfig& other, bool& changed) {
  changed = false;
  cpStringArray keys, values;
  other.GetAll(keys, values);
  // Keys missing from other stay here. Each value taken over is put first, so new keys end up
  // reversed: "a" then "b" leaves "b" above "a".
  for (uint32_t i = 0; i < keys.size(); ++i) {
    const char* here = GetConfigValue(keys[i], nullptr);
    if (here && strcmp(here, values[i]) == 0) continue;
    changed = true;
    if (!SetConfigValue(keys[i], values[i])) return false;
  }
  return true;
}

void cpConfig::WriteConfigToString(std::string& out) const {
  Join(out, "\n");
  // Join puts breaks only between lines. A last empty line already leaves the text ending in one,
  // so "a=1" alone and "a=1" followed by an empty line are written alike.
  if (!empty() && *Get(size() - 1)) out += '\n';
}

char* cpConfig::WriteConfigToString() const {
  std::string text;
  WriteConfigToString(text);
  return strdup(text.c_str());
}

bool cpConfig::WriteConfigFile(const std::string& path) const {
  std::string text;
  WriteConfigToString(text);
  cpBuffer bytes(text.data(), static_cast<uint32_t>(text.size()));
  return bytes.OverwriteFile(path);
}
