#ifndef VANTREL_IMPORT_IMPORTDEVICES_H
#define VANTREL_IMPORT_IMPORTDEVICES_H

// The command importdevices with the words after its command word: option
// letters (-lnocia) and one device list file. Answers the exit status (0 when
// a device was saved, 1 otherwise); ends the process with 1 when it cannot
// become the web server's account and with 2 on bad usage.
int ImportDevices(int argc, char** argv);
// Writes the usage and the file's column help to standard error; exits 2.
[[noreturn]] void ImportDevicesUsage();

#endif
