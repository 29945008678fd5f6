#ifndef VANTREL_APP_UPDATE_H
#define VANTREL_APP_UPDATE_H

#include <string>

class cpBuffer;

typedef int WAutoUpdateSeries;

// Finds, fetches and verifies a release: its signed manifest (the signature
// file) and its archive, from the update server over HTTPS or out of one
// local tar file.
class UnixUpdate {
 public:
  UnixUpdate(WAutoUpdateSeries series, std::string platform, bool prerelease, std::string user);
  virtual ~UnixUpdate() {}
  // The installed signature file, or with temporary the verified one of the
  // release being installed.
  virtual void SigFileName(std::string& out, bool temporary);
  virtual std::string TempDir();
  // The root-owned file that records the release the update last installed;
  // empty when only the program's own build counts.
  virtual std::string ReleaseRecordFile() { return ""; }
  // The installed release: the higher of the program's own build number and
  // the recorded release; false (with error) when the record is not one root
  // alone could have written.
  bool InstalledRelease(unsigned long& release, std::string& error);

  void UseTarFile(const std::string& file) { mTarFile = file; }
  const std::string& Platform() const { return mPlatform; }
  bool HavePlatform() const { return !mPlatform.empty(); }
  bool Prerelease() const { return mPrerelease; }
  // "update<series>[-<platform>][qa]": qa only for prerelease without a local file.
  std::string Stem() const;
  // The setting UpdateServer, ending in "/".
  static std::string ServerAddress();

  // fetched (may be null) receives whether a non-empty signature file came.
  bool NewUpdateAvailable(bool* fetched);
  bool DownloadAutomaticUpdate(std::string& archivePath, std::string& error);
  bool DownloadFile(const std::string& address, cpBuffer& out, std::string& error, bool quick);
  bool CheckUpdateWebsiteConnectivity();
  bool MarkAsInstalled();

 private:
  bool IsForThisInstallation(const cpBuffer& signature);
  bool RecordRelease();

  WAutoUpdateSeries mSeries;
  bool mPrerelease;
  std::string mPlatform;
  std::string mUser;
  std::string mTarFile;
};

// The program's own update: staging in the root-only base directory + "update/".
class ACLUpdate : public UnixUpdate {
 public:
  ACLUpdate();
  void SigFileName(std::string& out, bool temporary) override;
  std::string TempDir() override;
  // Beside the program: cgi-bin/vantrel.release.
  std::string ReleaseRecordFile() override;
};

// Creates the staging directory when missing and checks that it is a
// directory, no link, owned by this account and closed to everyone else.
bool PrepareStagingDir(const std::string& path, std::string& error);

// The "update" command; its arguments follow the command word.
int Update(int argc, char** argv);
int RunUpdate(bool checkOnly, const std::string& file);
// Copies the program into the staging directory and continues in the copy.
[[noreturn]] void StartUpdate(const std::string& file);

#endif
