#ifndef VANTREL_APP_PERIODICCHILDREN_H
#define VANTREL_APP_PERIODICCHILDREN_H

#include <sys/stat.h>

#include <ctime>
#include <string>

class ScheduledRuns;
class cpNumberArray;
class cpStringTable;

// The supervisor's one-pass children and the TFTP service. Each entry returns
// the child's exit status.
int CleanupProcess();
int ScheduleProcess();
int ExpireProcess();
int TftpProcess();

// Cleanup runs as root over folders other accounts can write: it never
// follows a symbolic link, and an entry it cannot examine is skipped.
// Deletes the regular files below directory older than a day at now;
// subdirectories are descended into and stay.
void CleanupDirectory(const std::string& directory, time_t now);
void CleanupDirectory(const std::string& directory);
// Unlinks name in the folder dirFd when status shows a regular file more than
// 86400 s old at now.
void RemoveFileIfOld(int dirFd, const char* name, const struct stat& status, time_t now);
// The retention of a log key in seconds, at least 30 days; 0 keeps for ever.
double LogRetention(const char* key);
// Deletes the history and deployment rows older than their retention (an
// interface's newest deployment row stays) and clears old transcripts.
void CleanupDatabase();

// The schedules pass without the deployment: activates every due schedule,
// each in its own transaction, and collects those whose deployment may start,
// with their interfaces. False when the schedules cannot be read or the
// database reached.
bool CollectDueSchedules(ScheduledRuns& due);

// The ids of the lists whose expiry time has passed (and is not 0).
bool LoadExpiredLists(cpStringTable& ids);
// Tells the status daemon that one list has expired.
void ReportExpiredList(char* id);

#endif
