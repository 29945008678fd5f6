/*
 * Edits and compares sets of ports held as plain vectors of inclusive ranges. AddServiceToList
 * feeds each member's ports through the add or remove step and sorts at the end. The comparisons
 * work range by range and do not join neighbours, so ranges that touch still count as separate.
 */
#include "acl/PortSet.h"

#include <algorithm>

#include "acl/ACLEntry.h"
#include "acl/ACLList.h"

bool PortRangeCompare(PortRange a, PortRange b) {
  return a.first < b.first || (a.first == b.first && a.second < b.second);
}

// The bounds are signed, so low - 1 is -1 for port 0 and does not wrap. With 10-20 filed, adding
// 21-30 gives 10-30, while 5-25 reaches past both ends and is appended beside it.
void AddPortsToList(PortList& list, int low, int high) {
  for (PortRange& range : list) {
    if (range.first <= low && range.second >= high) return;
    if (range.first <= low && range.second >= low - 1) {
      range.second = high;
      return;
    }
    if (range.first <= high + 1 && range.second >= high) {
      range.first = low;
      return;
    }
  }
  list.emplace_back(low, high);
}

void DelPortsFromList(PortList& list, int low, int high) {
  for (size_t i = 0; i < list.size();) {
    PortRange& range = list[i];
    if (range.first < low && range.second > high) {
      int top = range.second;
      // Trimmed before the append, which may move the vector's storage and leave the reference
      // dangling.
      range.second = low - 1;
      list.emplace_back(high + 1, top);
      return;
    }
    // Both ends falling in the removed span makes them cross: 15-20 less 10-30 becomes 31-9 and is
    // erased.
    if (range.first >= low && range.first <= high) range.first = high + 1;
    if (range.second >= low && range.second <= high) range.second = low - 1;
    if (range.first > range.second) {
      list.erase(list.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
}

void AddServiceToList(PortList& list, const ACLList* object) {
  if (!object) return;
  for (const ACLEntry* member = object->GetList(); member; member = member->Next()) {
    // A remark names no ports; its full range would read as every port.
    if (member->CommentOnly()) continue;
    int low = static_cast<int>(member->mSourcePort1);
    int high = static_cast<int>(member->mSourcePort2);
    if (member->mAccess == ACLExcept) {
      // Takes out only ports already in the list; a later member can add them again.
      DelPortsFromList(list, low, high);
    } else {
      AddPortsToList(list, low, high);
    }
  }
  std::sort(list.begin(), list.end(), PortRangeCompare);
}

bool PortRangeAndServiceIntersect(const PortList& list, int low, int high) {
  for (const PortRange& range : list) {
    if (std::max(range.first, low) <= std::min(range.second, high)) return true;
  }
  return false;
}

bool ServicesIntersect(const PortList& a, const PortList& b) {
  for (const PortRange& range : a) {
    if (PortRangeAndServiceIntersect(b, range.first, range.second)) return true;
  }
  return false;
}

bool ServiceIsSubset(const PortList& super, const PortList& sub) {
  for (const PortRange& inner : sub) {
    // With 1-10 and 11-20 in super, 5-15 is not covered. An empty sub passes.
    bool covered = std::any_of(super.begin(), super.end(), [&inner](const PortRange& outer) {
      return outer.first <= inner.first && outer.second >= inner.second;
    });
    if (!covered) return false;
  }
  return true;
}

bool CheckPortList(const PortList& list) {
  for (size_t i = 1; i < list.size(); ++i) {
    const PortRange& before = list[i - 1];
    const PortRange& range = list[i];
    if (range.first == before.second + 1) return false;
    if (range.first >= before.first && range.first <= before.second) return false;
    if (range.second >= before.first && range.second <= before.second) return false;
  }
  return true;
}

std::string PrintPortList(const PortList& list, const char* separator) {
  std::string out;
  for (const PortRange& range : list) {
    if (!out.empty()) out += separator;
    out += std::to_string(range.first);
    if (range.second != range.first) out += "-" + std::to_string(range.second);
  }
  return out;
}
