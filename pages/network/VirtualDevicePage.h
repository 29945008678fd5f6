#ifndef VANTREL_PAGES_NETWORK_VIRTUALDEVICEPAGE_H
#define VANTREL_PAGES_NETWORK_VIRTUALDEVICEPAGE_H

class Request;

// The page "virtualdevicepage": a named context on one device, given by the
// query items device and target (one of its interfaces). It shows the
// device's settings (never a password) and links the interfaces that share
// the target's virtual-device name. It only reads.
void VirtualDevicePage(Request& request);

#endif
