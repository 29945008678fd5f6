#ifndef VANTREL_GRAPHICS_GRAPHICALSTORAGE_H
#define VANTREL_GRAPHICS_GRAPHICALSTORAGE_H

#include <string>

class ACLList;
class AppList;
class cpConfig;
class cpStringTable;

// The stored scene of the graphical view: its rules are the list of the group
// "Auto-Generated-Rules", found through the key autoGroup of the coordinates
// file, which also holds the icon positions (NX<id>, NY<id>, DX<id>, DY<id>).

// The coordinates file: in the lock folder, which only the system's accounts
// may write, rather than in a folder every account shares.
std::string GraphicalCoordsPath();
// Reads the file into coords (emptied first). A missing file leaves coords
// empty and is no failure; a link or anything but a plain file is never
// followed and reads as missing.
void ReadGraphicalCoords(cpConfig& coords);
// Replaces the file whole: written 0600 under a temporary name, handed to the
// web-server account, then renamed over the old one (a link there is replaced,
// never written through).
bool WriteGraphicalCoords(const cpConfig& coords);

// Finds the group through autoGroup, or creates it and records its id in
// coords and the file, and loads its list.
bool OpenGraphicalList(AppList& list, cpConfig& coords);
// Loads the networks, devices and services tables as they are stored now;
// false when the networks or devices cannot be read (services that cannot
// leave an empty table).
bool LoadGraphicalTables(cpStringTable& networks, cpStringTable& devices, cpStringTable& services);
// Loads the whole stored scene; list and coords are emptied first. version
// (may be null) receives the stored list's version time.
bool LoadGraphicalData(ACLList& list, cpConfig& coords, cpStringTable& networks, cpStringTable& devices,
                       cpStringTable& services, double* version = nullptr);
// Stores the rules as the group's list (history event "Web Service Change")
// and writes the coordinates file. With a version (the one the scene was
// loaded as), a list another writer stored since is kept and the save fails,
// the file untouched; on success version becomes the stored one's.
bool SaveGraphicalData(const ACLList& list, cpConfig& coords, double* version = nullptr);

#endif
