#ifndef VANTREL_PAGES_COMMON_SETTINGSPAGE_H
#define VANTREL_PAGES_COMMON_SETTINGSPAGE_H

// The page "settings": the browser's scripts read ("get") and write ("set")
// single settings of the logged-in user, posted as the items action, id and
// value. It answers one line of plain text; a changed setting raises
// gUserSettingsChanged, and the dispatcher saves it after the page. An id
// holding "=" or a line end, or a value holding a line end, is refused.
void SettingsPage();

// Defaults of settings that exist for every user: firstlogin and SyncRefresh,
// both true. A setting that exists keeps its value.
void ApplySettingDefaults();

#endif
