#ifndef VANTREL_BASE_INSTALLPATHS_H
#define VANTREL_BASE_INSTALLPATHS_H

#include <string>

#include "base/Result.h"

class cpBuffer;

// Where the installation keeps its files. The programs live one directory
// below the base directory (in cgi-bin/), so main passes argv[0] once and every
// later caller passes null.
const std::string& BaseDir(const char* programPath);
std::string LockDir();
std::string TempDir();
std::string DaemonPidFile();
// The lock the daemon's supervisor holds while it runs.
std::string DaemonLockFile();
// The session transcript of a device: tmp/device_dump_<id>.
std::string DeviceDumpFile(int deviceId);
// The base directory's vantrel.conf when it exists, else /etc/vantrel.conf.
std::string ConfigFile();
// The system password file, the default of PasswordFilePath.
const char* DefPwdFilePath();
// UnixPasswordFile from the main configuration; its default when absent or empty.
std::string PasswordFilePath();
// The home of the file-transfer account "aclfile", where devices copy files by
// scp; /usr/local/acl/aclfile when the account does not exist.
std::string GetSCPDir();

// A new file, created exclusively with mode 0600 in TempDir() under prefix and
// six random characters, holding data. path is set once the file exists, even
// when writing it then fails; a failure's message is the system's text.
Result WriteTempFile(std::string& path, const char* prefix, const cpBuffer& data);
Result MakeEmptyTempFile(std::string& path, const char* prefix);
// Removes only files inside TempDir() (or directly in /tmp, where WriteTempFile
// falls back); other paths and paths with "../" are left alone.
void RemoveTempFile(const std::string& path);

#endif
