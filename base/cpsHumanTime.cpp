#include "base/cpsHumanTime.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/cpString.h"
#include "base/cpStringArray.h"
#include "base/cpsStrings.h"

namespace {

// What printf's "%N.Nd" writes: at least N digits, zeros in front, a minus
// sign before them. Lists show a date in every row; printf would parse its
// format for each.
void AppendDigits(std::string& text, int value, int digits) {
  long long magnitude = value;
  if (magnitude < 0) {
    text += '-';
    magnitude = -magnitude;
  }
  char buffer[24];
  char* end = std::to_chars(buffer, buffer + sizeof buffer, magnitude).ptr;
  if (end - buffer < digits) text.append(static_cast<size_t>(digits - (end - buffer)), '0');
  text.append(buffer, end);
}

// "MM/DD/YYYY" as printf's "%2.2d/%2.2d/%4.4d".
std::string DateText(int month, int day, int year) {
  std::string text;
  AppendDigits(text, month, 2);
  text += '/';
  AppendDigits(text, day, 2);
  text += '/';
  AppendDigits(text, year, 4);
  return text;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int month, int year) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// The whole number a text begins with, as atoi reads it (1.5 reads as 1),
// but a number past the range of an int reads as INT_MAX + 1, outside every
// range its callers accept, never wrapped into one of them.
long long TokenNumber(const char* token) {
  errno = 0;
  const long long value = strtoll(token, nullptr, 10);
  return errno == ERANGE || value > INT_MAX || value < INT_MIN ? static_cast<long long>(INT_MAX) + 1 : value;
}

std::vector<std::string> SplitAt(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1) {
    pieces.push_back(text.substr(start, at - start));
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

bool ReadDate(const std::string& word, int& month, int& day, int& year) {
  std::vector<std::string> pieces = SplitAt(word, word.find('-') != std::string::npos ? '-' : '/');
  if (pieces.size() == 3) {
    const long long parts[] = {TokenNumber(pieces[0].c_str()), TokenNumber(pieces[1].c_str()),
                               TokenNumber(pieces[2].c_str())};
    if (parts[0] > INT_MAX || parts[1] > INT_MAX || parts[2] > INT_MAX) return false;
    month = static_cast<int>(parts[0]);
    day = static_cast<int>(parts[1]);
    year = static_cast<int>(parts[2]);
  } else if (word.size() == 8) {
    long digits = atol(word.c_str());
    bool yearFirst = digits > 12999999;
    year = yearFirst ? digits / 10000 : digits % 10000;
    month = yearFirst ? digits / 100 % 100 : digits / 1000000;
    day = yearFirst ? digits % 100 : digits / 10000 % 100;
  } else {
    return false;
  }
  return month >= 1 && month <= 12 && year >= 1900 && year <= 2100 && day >= 1 && day <= DaysInMonth(month, year);
}

bool ReadTimeOfDay(const std::string& word, int& hour, int& minute) {
  std::vector<std::string> pieces = SplitAt(word, ':');
  if (pieces.size() != 2) return false;
  const long long readHour = TokenNumber(pieces[0].c_str()), readMinute = TokenNumber(pieces[1].c_str());
  if (readHour > INT_MAX || readMinute > INT_MAX) return false;
  hour = static_cast<int>(readHour);
  minute = static_cast<int>(readMinute);
  return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59;
}

// An offset word and what it moves: a calendar field (days, months, years),
// or a number of seconds. Seconds, minutes and hours are exact lengths of
// time, so "30 min" is 1800 seconds also when a daylight-saving change falls
// within them; only days and longer follow the calendar.
struct OffsetWord {
  const char* word;
  int tm::*field;  // null: an exact length of time
  int amount;      // calendar units, or seconds
};

const OffsetWord kOffsetWords[] = {
    {"s", nullptr, 1},            {"sec", nullptr, 1},          {"second", nullptr, 1},
    {"seconds", nullptr, 1},      {"m", nullptr, 60},           {"min", nullptr, 60},
    {"minute", nullptr, 60},      {"minutes", nullptr, 60},     {"h", nullptr, 3600},
    {"hr", nullptr, 3600},        {"hrs", nullptr, 3600},       {"hour", nullptr, 3600},
    {"hours", nullptr, 3600},     {"hourly", nullptr, 3600},    {"d", &tm::tm_mday, 1},
    {"day", &tm::tm_mday, 1},     {"days", &tm::tm_mday, 1},    {"daily", &tm::tm_mday, 1},
    {"wks", &tm::tm_mday, 7},     {"week", &tm::tm_mday, 7},    {"weeks", &tm::tm_mday, 7},
    {"weekly", &tm::tm_mday, 7},  {"mon", &tm::tm_mon, 1},      {"month", &tm::tm_mon, 1},
    {"months", &tm::tm_mon, 1},   {"monthly", &tm::tm_mon, 1},  {"y", &tm::tm_year, 1},
    {"yr", &tm::tm_year, 1},      {"yrs", &tm::tm_year, 1},     {"year", &tm::tm_year, 1},
    {"years", &tm::tm_year, 1},   {"yearly", &tm::tm_year, 1},
};

const OffsetWord* FindOffsetWord(const char* word) {
  for (const OffsetWord& entry : kOffsetWords) {
    if (strcmp(entry.word, word) == 0) return &entry;
  }
  return nullptr;
}

bool StartsWithDigit(const char* token) { return token && isdigit(static_cast<unsigned char>(*token)); }
bool StartsWithLetter(const char* token) { return token && isalpha(static_cast<unsigned char>(*token)); }

bool AllDigits(const char* token) {
  if (!*token) return false;
  for (; *token; ++token) {
    if (!isdigit(static_cast<unsigned char>(*token))) return false;
  }
  return true;
}

// What the offset words move: calendar fields in the broken-down time, and
// exact seconds added to the moment the calendar gives.
struct Offsets {
  bool calendar = false;  // a day, month or year field was moved
  long long seconds = 0;
};

// value plus step, false when the sum leaves the range of an int.
bool AddToField(int& value, long long step) {
  const long long sum = value + step;
  if (sum < INT_MIN || sum > INT_MAX) return false;
  value = static_cast<int>(sum);
  return true;
}

bool AddSeconds(Offsets& offsets, long long seconds) {
  return !__builtin_add_overflow(offsets.seconds, seconds, &offsets.seconds);
}

// Adds the offset words to the broken-down time and the offsets: numbers
// multiply the unit word that follows them, a number without one counts
// seconds. A number or a sum too large for its field is refused, never
// wrapped or cut to another value.
bool AddHumanTimeWords(struct tm& when, Offsets& offsets, const cpStringArray& tokens) {
  long long multiplier = 1;
  for (uint32_t i = 0; i < tokens.size(); ++i) {
    const char* token = tokens[i];
    const char* next = i + 1 < tokens.size() ? tokens[i + 1] : nullptr;
    if (strcmp(token, "+") == 0 || strcmp(token, "-") == 0) {
      if (*token == '-') multiplier = -multiplier;
      if (!StartsWithDigit(next)) return false;
    } else if (StartsWithDigit(token)) {
      const long long number = TokenNumber(token);
      if (number > INT_MAX) return false;
      multiplier *= number;  // the sign times one number: within an int
      if (StartsWithLetter(next)) continue;
      if (!AddSeconds(offsets, multiplier)) return false;
      multiplier = 1;
    } else if (StartsWithLetter(token)) {
      const OffsetWord* word = FindOffsetWord(token);
      if (!word) return false;
      const long long amount = multiplier * word->amount;
      if (word->field ? !AddToField(when.*(word->field), amount) : !AddSeconds(offsets, amount)) return false;
      if (word->field) offsets.calendar = true;
      multiplier = 1;
    } else if (*token != '\\' && *token != '\'') {
      return false;
    }
  }
  return true;
}

// The moment of the broken-down time plus the exact seconds; false when the
// calendar cannot hold it.
bool MomentOf(struct tm& when, const Offsets& offsets, time_t& moment) {
  when.tm_isdst = -1;
  moment = mktime(&when);
  if (moment == static_cast<time_t>(-1)) return false;  // beyond what the calendar holds
  return !__builtin_add_overflow(moment, offsets.seconds, &moment);
}

bool Tokenize(cpStringArray& tokens, const char* text) {
  if (!text || !tokens.AddSplitTypes(text)) return false;
  for (uint32_t i = 0; i < tokens.size(); ++i) cpsLower(tokens[i]);
  return true;
}

bool IsToken(const cpStringArray& tokens, uint32_t i, const char* a, const char* b = nullptr) {
  if (i >= tokens.size()) return false;
  return strcmp(tokens[i], a) == 0 || (b && strcmp(tokens[i], b) == 0);
}

// Index of the first separator token between the first and last token, or 0.
uint32_t FindMarker(const cpStringArray& tokens, const char* a, const char* b = nullptr) {
  for (uint32_t i = 1; i + 1 < tokens.size(); ++i) {
    if (IsToken(tokens, i, a, b)) return i;
  }
  return 0;
}

void RemoveTokens(cpStringArray& tokens, uint32_t at, uint32_t count) {
  while (count-- > 0) tokens.DeleteIndex(at);
}

// "month / day [/ year]"; 1: read, 0: absent, -1: wrong.
int TakeDate(cpStringArray& tokens, struct tm& when) {
  if (tokens.size() < 3) return 0;
  uint32_t marker = FindMarker(tokens, "/", "\\");
  if (!marker) return 0;
  const long long month = TokenNumber(tokens[marker - 1]);
  const long long day = TokenNumber(tokens[marker + 1]);
  if (month < 1 || month > 12 || day < 1 || day > 31) return -1;
  when.tm_mon = static_cast<int>(month) - 1;
  when.tm_mday = static_cast<int>(day);
  uint32_t at = marker - 1;
  RemoveTokens(tokens, at, 3);
  if (IsToken(tokens, at, "/", "\\") && at + 1 < tokens.size()) {
    if (!AllDigits(tokens[at + 1])) return -1;
    long long year = TokenNumber(tokens[at + 1]);
    year = year < 70 ? 2000 + year : year < 100 ? 1900 + year : year;
    if (year < 1970 || year > INT_MAX) return -1;
    when.tm_year = static_cast<int>(year - 1900);
    RemoveTokens(tokens, at, 2);
  }
  return 1;
}

// "hour : minute [: second] [am|pm]"; 1: read, 0: absent, -1: wrong.
int TakeTime(cpStringArray& tokens, struct tm& when) {
  if (tokens.size() < 3) return 0;
  uint32_t marker = FindMarker(tokens, ":");
  if (!marker) return 0;
  if (!AllDigits(tokens[marker - 1]) || !AllDigits(tokens[marker + 1])) return -1;
  long long hour = TokenNumber(tokens[marker - 1]);
  const long long minute = TokenNumber(tokens[marker + 1]);
  long long second = 0;
  uint32_t at = marker - 1;
  RemoveTokens(tokens, at, 3);
  if (IsToken(tokens, at, ":") && at + 1 < tokens.size()) {
    if (!AllDigits(tokens[at + 1])) return -1;
    second = TokenNumber(tokens[at + 1]);
    RemoveTokens(tokens, at, 2);
  }
  if (IsToken(tokens, at, "am")) {
    if (hour == 12) hour = 0;
    RemoveTokens(tokens, at, 1);
  } else if (IsToken(tokens, at, "pm")) {
    if (hour != 12) hour += 12;
    RemoveTokens(tokens, at, 1);
  }
  if (hour == 24 && minute == 0) hour = 0;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return -1;
  when.tm_hour = static_cast<int>(hour);
  when.tm_min = static_cast<int>(minute);
  when.tm_sec = static_cast<int>(second);
  return 1;
}

}  // namespace

bool cpsHumanTextToDuration(long& seconds, const char* text) { return cpsHumanTextToDuration(seconds, text, time(nullptr)); }

bool cpsHumanTextToDuration(long& seconds, const char* text, time_t now) {
  cpStringArray tokens;
  struct tm when;
  Offsets offsets;
  if (!Tokenize(tokens, text) || !localtime_r(&now, &when) || !AddHumanTimeWords(when, offsets, tokens)) return false;
  time_t moved = now;
  if (offsets.calendar ? !MomentOf(when, offsets, moved) : __builtin_add_overflow(now, offsets.seconds, &moved))
    return false;
  seconds = static_cast<long>(moved - now);
  return true;
}

bool cpsParseHumanTextToTimestamp(const char* text, long& stamp, int defaultHour, int defaultMinute,
                                  bool emptyMeansNow) {
  return cpsParseHumanTextToTimestamp(text, stamp, defaultHour, defaultMinute, emptyMeansNow, time(nullptr));
}

bool cpsParseHumanTextToTimestamp(const char* text, long& stamp, int defaultHour, int defaultMinute,
                                  bool emptyMeansNow, time_t now) {
  cpStringArray tokens;
  struct tm when;
  if (!Tokenize(tokens, text) || !localtime_r(&now, &when)) return false;
  if (tokens.empty()) {
    if (emptyMeansNow) stamp = static_cast<long>(now);
    return emptyMeansNow;
  }
  int currentHour = when.tm_hour;
  int currentMinute = when.tm_min;
  int date = TakeDate(tokens, when);
  int timeOfDay = date < 0 ? -1 : TakeTime(tokens, when);
  if (timeOfDay < 0) return false;
  if (date && !timeOfDay && (defaultHour >= 0 || defaultMinute >= 0)) {
    when.tm_sec = 0;
    if (defaultHour >= 0) when.tm_hour = defaultHour;
    if (defaultMinute >= 0) when.tm_min = defaultMinute;
  }
  if (timeOfDay && !date &&
      (when.tm_hour < currentHour || (when.tm_hour == currentHour && when.tm_min <= currentMinute))) {
    when.tm_mday += 1;
  }
  Offsets offsets;
  if (!AddHumanTimeWords(when, offsets, tokens)) return false;
  // Now itself is not broken down and put together again: within the hour a
  // daylight-saving change repeats, that could give the other of its two moments.
  time_t moment = now;
  if (date || timeOfDay || offsets.calendar ? !MomentOf(when, offsets, moment)
                                            : __builtin_add_overflow(now, offsets.seconds, &moment))
    return false;
  stamp = static_cast<long>(moment);
  return true;
}

bool cpStringToDate(const char* text, int* month, int* day, int* year, int* hour, int* minute, bool startOfDay) {
  std::vector<std::string> words;
  for (const std::string& word : SplitAt(text, ' ')) {
    if (!word.empty()) words.push_back(word);
  }
  if (words.empty() || !ReadDate(words.front(), *month, *day, *year)) return false;
  if (words.size() > 1) return ReadTimeOfDay(words.back(), *hour, *minute);
  *hour = startOfDay ? 0 : 23;
  *minute = startOfDay ? 0 : 59;
  return true;
}

char* cpsMakeDateTimeString(int month, int day, int year, int hour, int minute) {
  std::string text = DateText(month, day, year);
  text += ' ';
  AppendDigits(text, hour, 2);
  text += ':';
  AppendDigits(text, minute, 2);
  return strdup(text.c_str());
}

char* cpsMakeDateTimeStringFromTimeT(long stamp, bool utc) {
  time_t when = stamp;
  struct tm parts;
  if (!(utc ? gmtime_r(&when, &parts) : localtime_r(&when, &parts))) return nullptr;
  return cpsMakeDateTimeString(parts.tm_mon + 1, parts.tm_mday, parts.tm_year + 1900, parts.tm_hour, parts.tm_min);
}

std::string cpsDateTimeText(long stamp) {
  char* text = cpsMakeDateTimeStringFromTimeT(stamp, false);
  const std::string out = text != nullptr ? text : "an unknown time";
  free(text);
  return out;
}

char* cpsMakeDateString(int month, int day, int year) { return strdup(DateText(month, day, year).c_str()); }
