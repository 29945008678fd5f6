#ifndef VANTREL_DEVICES_INTERFACECOMMANDS_H
#define VANTREL_DEVICES_INTERFACECOMMANDS_H

class AppList;
class DeviceRunner;
class Interface;
class cpStringArray;

// The interface's list (loaded into list) as the commands its device
// receives, built by the device's driver, after the interface's optional
// post-processing script; on failure lines saying why are appended to errors.
bool BuildCommandsForList(DeviceRunner& runner, Interface& iface, AppList& list, cpStringArray& commands,
                          cpStringArray& errors);

#endif
