#include "base/cpsHumanTime.h"

#include <algorithm>
#include <cctype>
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
    month = atoi(pieces[0].c_str());
    day = atoi(pieces[1].c_str());
    year = atoi(pieces[2].c_str());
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
  hour = atoi(pieces[0].c_str());
  minute = atoi(pieces[1].c_str());
  return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59;
}

// An offset word and the calendar field it moves.
struct OffsetWord {
  const char* word;
  int tm::*field;
  int amount;
};

const OffsetWord kOffsetWords[] = {
    {"s", &tm::tm_sec, 1},        {"sec", &tm::tm_sec, 1},      {"second", &tm::tm_sec, 1},
    {"seconds", &tm::tm_sec, 1},  {"m", &tm::tm_min, 1},        {"min", &tm::tm_min, 1},
    {"minute", &tm::tm_min, 1},   {"minutes", &tm::tm_min, 1},  {"h", &tm::tm_hour, 1},
    {"hr", &tm::tm_hour, 1},      {"hrs", &tm::tm_hour, 1},     {"hour", &tm::tm_hour, 1},
    {"hours", &tm::tm_hour, 1},   {"hourly", &tm::tm_hour, 1},  {"d", &tm::tm_mday, 1},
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

// Adds the offset words from index first on to the broken-down time: numbers
// multiply the unit word that follows them, a number without one counts seconds.
// Keeps absurd texts ("99999999999 years") from overflowing the arithmetic;
// mktime then refuses the moment.
int Saturated(long long value) {
  return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, value)));
}

bool AddHumanTimeWords(struct tm& when, const cpStringArray& tokens, uint32_t first = 0) {
  int multiplier = 1;
  for (uint32_t i = first; i < tokens.size(); ++i) {
    const char* token = tokens[i];
    const char* next = i + 1 < tokens.size() ? tokens[i + 1] : nullptr;
    if (strcmp(token, "+") == 0 || strcmp(token, "-") == 0) {
      if (*token == '-') multiplier = Saturated(-static_cast<long long>(multiplier));
      if (!StartsWithDigit(next)) return false;
    } else if (StartsWithDigit(token)) {
      multiplier = Saturated(static_cast<long long>(multiplier) * atoi(token));
      if (StartsWithLetter(next)) continue;
      when.tm_sec = Saturated(static_cast<long long>(when.tm_sec) + multiplier);
      multiplier = 1;
    } else if (StartsWithLetter(token)) {
      const OffsetWord* word = FindOffsetWord(token);
      if (!word) return false;
      when.*(word->field) = Saturated(when.*(word->field) + static_cast<long long>(multiplier) * word->amount);
      multiplier = 1;
    } else if (*token != '\\' && *token != '\'') {
      return false;
    }
  }
  return true;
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
  int month = atoi(tokens[marker - 1]);
  int day = atoi(tokens[marker + 1]);
  if (month < 1 || month > 12 || day < 1 || day > 31) return -1;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  uint32_t at = marker - 1;
  RemoveTokens(tokens, at, 3);
  if (IsToken(tokens, at, "/", "\\") && at + 1 < tokens.size()) {
    if (!AllDigits(tokens[at + 1])) return -1;
    int year = atoi(tokens[at + 1]);
    year = year < 70 ? 2000 + year : year < 100 ? 1900 + year : year;
    if (year < 1970) return -1;
    when.tm_year = year - 1900;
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
  int hour = atoi(tokens[marker - 1]);
  int minute = atoi(tokens[marker + 1]);
  int second = 0;
  uint32_t at = marker - 1;
  RemoveTokens(tokens, at, 3);
  if (IsToken(tokens, at, ":") && at + 1 < tokens.size()) {
    if (!AllDigits(tokens[at + 1])) return -1;
    second = atoi(tokens[at + 1]);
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
  when.tm_hour = hour;
  when.tm_min = minute;
  when.tm_sec = second;
  return 1;
}

}  // namespace

bool cpsHumanTextToDuration(long& seconds, const char* text) { return cpsHumanTextToDuration(seconds, text, time(nullptr)); }

bool cpsHumanTextToDuration(long& seconds, const char* text, time_t now) {
  cpStringArray tokens;
  struct tm when;
  if (!Tokenize(tokens, text) || !localtime_r(&now, &when) || !AddHumanTimeWords(when, tokens)) return false;
  when.tm_isdst = -1;
  time_t moved = mktime(&when);
  if (moved == static_cast<time_t>(-1)) return false;  // beyond what the calendar holds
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
  if (!AddHumanTimeWords(when, tokens)) return false;
  when.tm_isdst = -1;
  time_t moment = mktime(&when);
  if (moment == static_cast<time_t>(-1)) return false;  // beyond what the calendar holds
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
