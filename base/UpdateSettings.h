#ifndef VANTREL_BASE_UPDATESETTINGS_H
#define VANTREL_BASE_UPDATESETTINGS_H

#include <string>

// Where this build's releases come from: the update command fetches them and
// the software updates page tells the administrator the same addresses.

// The release series and the platform this build takes releases of.
constexpr int kUpdateSeries = 22;
constexpr char kUpdatePlatform[] = "linux";

// The setting UpdateServer, ending in "/"; a placeholder address until a
// release server exists.
std::string UpdateServerAddress();

// "update<series>[-<platform>][qa]": the name of a release's files without
// their extension. qa marks a prerelease fetched from the server.
std::string UpdateReleaseStem(int series, const std::string& platform, bool prerelease);

// The address of a file of this build's current release on the server:
// "downloads/", the stem (prerelease when QAMode is on) and the extension.
std::string UpdateReleaseAddress(const std::string& extension);

#endif
