#include "base/cpsHumanTime.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/cpString.h"

namespace {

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

}  // namespace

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
  return cpsConstruct("%2.2d/%2.2d/%4.4d %2.2d:%2.2d", month, day, year, hour, minute);
}

char* cpsMakeDateTimeStringFromTimeT(long stamp, bool utc) {
  time_t when = stamp;
  struct tm parts;
  if (!(utc ? gmtime_r(&when, &parts) : localtime_r(&when, &parts))) return nullptr;
  return cpsMakeDateTimeString(parts.tm_mon + 1, parts.tm_mday, parts.tm_year + 1900, parts.tm_hour, parts.tm_min);
}

char* cpsMakeDateString(int month, int day, int year) { return cpsConstruct("%2.2d/%2.2d/%4.4d", month, day, year); }
