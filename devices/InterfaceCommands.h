#ifndef VANTREL_DEVICES_INTERFACECOMMANDS_H
#define VANTREL_DEVICES_INTERFACECOMMANDS_H

#include "base/Result.h"

class AppList;
class DeviceRunner;
class Interface;
class cpStringArray;

// The interface's list (loaded into list) as the commands its device
// receives, built by the device's driver, after the interface's optional
// post-processing script. A failure's message is the lines saying why,
// joined by line feeds.
Result BuildCommandsForList(DeviceRunner& runner, Interface& iface, AppList& list, cpStringArray& commands);

#endif
