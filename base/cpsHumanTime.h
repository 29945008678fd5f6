#ifndef VANTREL_BASE_CPSHUMANTIME_H
#define VANTREL_BASE_CPSHUMANTIME_H

#include <ctime>
#include <string>

// Human dates, times and durations ("12/25 10:30 pm", "5 min", "-1 day"),
// counted on the local calendar: a day is a calendar day (23 or 25 hours across
// a daylight-saving change), months and years have their calendar lengths.
// Parsers answer false for text they cannot read and leave their result alone.

// A date and/or time with optional offsets. defaultHour and defaultMinute give
// the time of a date written without one (negative: keep the current value);
// a time without a date means its next occurrence.
bool cpsParseHumanTextToTimestamp(const char* text, long& stamp, int defaultHour, int defaultMinute,
                                  bool emptyMeansNow);
// Offset words in seconds, counted on the calendar from now.
bool cpsHumanTextToDuration(long& seconds, const char* text);
// The same, relative to another moment than now (reports, tests).
bool cpsParseHumanTextToTimestamp(const char* text, long& stamp, int defaultHour, int defaultMinute,
                                  bool emptyMeansNow, time_t now);
bool cpsHumanTextToDuration(long& seconds, const char* text, time_t now);
// "MM/DD/YYYY [HH:MM]", also with "-", or eight digits YYYYMMDD or MMDDYYYY;
// without a time of day the time is 00:00 (startOfDay) or 23:59.
bool cpStringToDate(const char* text, int* month, int* day, int* year, int* hour, int* minute, bool startOfDay);

// New malloc'd texts "MM/DD/YYYY HH:MM" and "MM/DD/YYYY"; the caller frees them.
char* cpsMakeDateTimeString(int month, int day, int year, int hour, int minute);
// Null when the stamp cannot be broken down.
char* cpsMakeDateTimeStringFromTimeT(long stamp, bool utc);
// The local "MM/DD/YYYY HH:MM" of a stamp for a message: "an unknown time"
// when it cannot be broken down.
std::string cpsDateTimeText(long stamp);
char* cpsMakeDateString(int month, int day, int year);

#endif
