#ifndef VANTREL_PAGES_NETWORK_VIEWERPAGES_H
#define VANTREL_PAGES_NETWORK_VIEWERPAGES_H

class Request;

// The live viewers of one device: its running configuration ("config") and
// its ACL hit counters ("counters"). The first request starts the read in
// the background and draws the page that polls it; later requests carry the
// run's token and are polls, the Cancel form or the download of what was
// read ("config.txt"). Query items: device, target (an interface whose
// virtual device the read enters), download=yes, token; posted:
// promptDeviceLoginName, promptDevicePassword, promptDeviceEnable (used for
// a device whose credentials are prompted for, for that read only), action.
void ConfigPage(Request& request);
void DeviceCountersPage(Request& request);

#endif
