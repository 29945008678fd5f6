#ifndef VANTREL_PAGES_COMMON_SETTINGSPAGE_H
#define VANTREL_PAGES_COMMON_SETTINGSPAGE_H

class Request;
class Settings;

// The page "settings": the browser's scripts read ("get") and write ("set")
// single settings of the logged-in user, posted as the items action, id and
// value. It answers one line of plain text; a changed setting marks the
// request's settings changed, and the dispatcher saves them after the page.
// An id holding "=" or a line end, or a value holding a line end, is refused.
void SettingsPage(Request& request);

// Defaults of settings that exist for every user: firstlogin and SyncRefresh,
// both true. A setting that exists keeps its value.
void ApplySettingDefaults(Settings& settings);


#endif
