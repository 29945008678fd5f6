/*
 * Keeps the email recipients as one comma-joined value under a single config key. Adding and
 * removing both load it through GetEmailAddresses, work on that copy, and rewrite the whole value
 * with StoreList only when the copy has changed.
 */
#include "base/cpConfig.h"
#include "base/cpLog.h"
#include "base/cpStringArray.h"
#include "base/cpsAddresses.h"
#include "records/Notify.h"

namespace {

const char kListKey[] = "EmailNotificationList";

bool StoreList(cpConfig& settings, const cpStringArray& list) {
  std::string joined;
  return list.Join(joined, ",") && settings.SetConfigValue(kListKey, joined);
}

}  // namespace

bool Notify::GetEmailAddresses(cpStringArray& out, const cpConfig& settings) {
  out.clear();
  if (!out.AddSplit(settings.GetConfigValue(kListKey, ""), ",")) return false;
  // Trimming comes before RemoveIfEmpty so that an entry of blanks becomes empty and is dropped:
  // "a, ,b" gives a and b.
  out.StripLeadingSpace();
  out.StripTrailingSpace();
  out.RemoveIfEmpty();
  return true;
}

Result Notify::AddEmailAddress(cpConfig& settings, const std::string& input) {
  cpLog(7, "AddEmailAddress %s", input.c_str());
  const char* kNotAdded = "Could not add email address";
  cpStringArray list;
  cpStringArray items;
  if (!GetEmailAddresses(list, settings) || !items.SplitHumanList(input.c_str(), ",;"))
    return Result::Failed(kNotAdded);
  // A list edited by hand may hold duplicates: dropping them is no addition.
  list.SortRemoveDuplicates();
  bool changed = false;
  bool invalid = false;
  for (uint32_t i = 0; i < items.size(); ++i) {
    if (!cpsIsValidEmailAddress(items.Get(i))) {
      invalid = true;
      continue;
    }
    // The list is already free of duplicates, so growth means a new address: from a,b, adding b
    // goes from 2 to 3 and back to 2, while adding c stays at 3.
    uint32_t before = list.size();
    list.PushCopy(items.Get(i));
    list.SortRemoveDuplicates();
    if (list.size() > before) changed = true;
  }
  if (changed && StoreList(settings, list)) return Result::Ok();
  return Result::Refused(invalid ? "Invalid Email Address" : kNotAdded);
}

bool Notify::RemoveEmailAddress(cpConfig& settings, const std::string& address) {
  cpLog(7, "RemoveEmailAddress %s", address.c_str());
  cpStringArray list;
  if (!GetEmailAddresses(list, settings)) return false;
  bool removed = false;
  // Walking backwards keeps the indexes still to be visited valid after DeleteIndex.
  for (uint32_t i = list.size(); i-- > 0;) {
    if (address != list.Get(i)) continue;
    list.DeleteIndex(i);
    removed = true;
  }
  return removed && StoreList(settings, list);
}
