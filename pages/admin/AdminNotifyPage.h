#ifndef VANTREL_PAGES_ADMIN_ADMINNOTIFYPAGE_H
#define VANTREL_PAGES_ADMIN_ADMINNOTIFYPAGE_H

class Pages;
class Request;

// The notification settings ("adminnotify") of the record "system
// settings": the mail addresses, the mail and SNMP event masks and the SNMP
// switch. The query item "cmd" of a posted form names the change:
// "addemail", "removeemail" and "testemail" with the item "address",
// "events" and "snmpevents" with the boxes "Event0" to "Event31", "setsnmp"
// with "sendsnmp". Reading needs "read admin", a command "write admin".
void AdminNotifyPage(Request& request);

// The event check boxes, four to a row, checked where the mask has the
// event's bit.
void NotifyEventRows(Pages& page, unsigned long mask);

#endif
