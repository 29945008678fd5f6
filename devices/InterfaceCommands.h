#ifndef VANTREL_DEVICES_INTERFACECOMMANDS_H
#define VANTREL_DEVICES_INTERFACECOMMANDS_H

#include "base/Result.h"

class AppList;
class DeviceRunner;
class Interface;
class cpStringArray;

// The interface's list (loaded into list) as the commands its device
// receives, built by the device's driver, after the interface's optional
// post-processing script. A failure leaves the lines saying why as the
// runner's error lines (SendErrors()), each shown as it stands, and joins
// them in its message.
Result BuildCommandsForList(DeviceRunner& runner, Interface& iface, AppList& list, cpStringArray& commands);

#endif
