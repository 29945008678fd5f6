#ifndef VANTREL_BASE_INSTALLPATHS_H
#define VANTREL_BASE_INSTALLPATHS_H

#include <string>

class cpBuffer;

// Where the installation keeps its files. The programs live one directory
// below the base directory (in cgi-bin/), so main passes argv[0] once and every
// later caller passes null.
const std::string& BaseDir(const char* programPath);
std::string LockDir();
std::string TempDir();

// A new file, created exclusively with mode 0600 in TempDir() under prefix and
// six random characters, holding data. path is set once the file exists, even
// when writing it then fails; error receives the system's text on failure.
bool WriteTempFile(std::string& path, std::string& error, const char* prefix, const cpBuffer& data);
// Removes only files inside TempDir(); other paths are left alone.
void RemoveTempFile(const std::string& path);

#endif
