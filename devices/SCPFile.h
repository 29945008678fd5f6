#ifndef VANTREL_DEVICES_SCPFILE_H
#define VANTREL_DEVICES_SCPFILE_H

#include <string>

#include "base/cpFileLocker.h"

// One file that a device copies by scp into or out of the home of the
// transfer account "aclfile". While any SCPFile lives, in any process,
// "aclfile.lock" is held shared; destruction removes the file.
class SCPFile : private cpFileLocker {
 public:
  SCPFile();
  ~SCPFile() override;

  // Empty when no unguessable name could be had; the transfer must not go on.
  const std::string& Filename() const { return mFilename; }
  std::string RequestName() const;

 private:
  std::string mFilename;
};

// The password of the transfer account as the devices type it: the setting
// "aclfilePass" (default "qabrim"), decrypted when it is stored encrypted.
std::string SCPTransferPassword();

#endif
