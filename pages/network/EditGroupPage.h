#ifndef VANTREL_PAGES_NETWORK_EDITGROUPPAGE_H
#define VANTREL_PAGES_NETWORK_EDITGROUPPAGE_H

class Request;

// The page "editgroup": the members of one group (query item group) in
// three tabs (devices, interfaces, groups). Save takes the posted member
// lists new_devicemembers, new_targetmembers and new_groupmembers (ids
// joined by ","), and mName; the own lists of exactly the members that
// joined or left are then queued for their automatic update. Delete and
// Cancel return to the groups page.
void EditGroupPage(Request& request);

#endif
