#ifndef VANTREL_DEVICES_SSHRUNNER_H
#define VANTREL_DEVICES_SSHRUNNER_H

#include <string>

#include "devices/RunProgram.h"

// The host's ssh and scp, run through RunProgram, answering as it does.
// Host keys are checked against KnownHostsFile(): the first contact with a
// device records its key, a changed key is refused (exit status 255) and the
// failure's message then says so, naming the device.

// ssh to host (-l login only when login is not empty) with a remote terminal.
Result runssh2(const char* host, const char* login, const char* password, RunCallback callback, void* context,
               int* status = nullptr);
// One scp copy between two operands: a local path or [user@]host:path. The
// classic scp protocol is asked for, as network devices speak no SFTP.
Result runscp2(const char* source, const char* target, const char* password, RunCallback callback, void* context,
               int* status = nullptr);

// BaseDir() + "ssh/known_hosts", the host keys of the devices: a file of the
// web-server account (0600) in a folder of its own (0700).
std::string KnownHostsFile();

// The programs run; "/usr/bin/ssh" and "/usr/bin/scp" unless a test set others.
void SetSshPrograms(const std::string& ssh, const std::string& scp);

#endif
