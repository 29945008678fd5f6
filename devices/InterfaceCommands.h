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
// joined by line feeds. A success leaves the permits the driver could not
// write, and left out, as the runner's LeftOut().
Result BuildCommandsForList(DeviceRunner& runner, Interface& iface, AppList& list, cpStringArray& commands);

#endif
