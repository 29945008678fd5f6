#ifndef VANTREL_PAGES_NETWORK_DEVICEFORM_H
#define VANTREL_PAGES_NETWORK_DEVICEFORM_H

#include <string>

#include "web/Markup.h"

class Device;
class DeviceCap;
class Pages;
class Request;

// What the password fields of the device form hold: a stored password never
// goes back to the browser, and a posted mask means "keep the stored one".
extern const char kPasswordMask[];

// The capabilities of the device's current type. A driver made for an
// earlier type is replaced first, so a type just set counts.
void CapOfType(Device& device, DeviceCap& cap);

// Copies the posted device form into device (the record as stored, or new).
// False when the address is not valid ("Invalid Device Address"), when a
// timeout or tracker interval reads as no duration, or when a stored
// password would go to an address, type or protocol other than the one it
// was given for without being typed again; the other fields are copied all
// the same, so the form can show them again.
bool ReadDeviceForm(Request& request, Pages& page, Device& device);

// The version of the stored device the posted form showed (true), or none
// for a form that carries none (false). The form carries it in the field
// "version" as a time column's text.
bool PostedDeviceVersion(Request& request, double& version);

// The user's remembered settings for a new device, each over the record's
// own value where the user has one.
void LoadDeviceDefaults(Request& request, Device& device);
// Remembers the device's settings as the user's defaults for new devices.
void SaveDeviceDefaults(Request& request, const Device& device);

// The device form of the editor for the record as it stands; id is the
// editor's device id (-1 for a new device). The form of a stored device
// carries the version it shows. True when it holds the editor of the
// advanced settings.
bool PrintDeviceForm(Pages& page, Device& device, const DeviceCap& cap, int id);

// The help text of the editor's heading.
Markup DeviceFormHelp();

#endif
