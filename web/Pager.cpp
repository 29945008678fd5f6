/*
 * Works out which stretch of a list is shown and writes the controls for moving through it. The
 * constructor settles the page size before the offset, because SetOffset rounds to a multiple of
 * mPerPage. The links and the form lead back to the same page, where a new Pager reads the choice
 * from the request. mRealPerPage keeps the chosen size, with 0 for all, while mPerPage is the
 * divisor and is never 0.
 */
#include "web/Pager.h"

#include <algorithm>
#include <strings.h>

#include "records/Settings.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/FormFields.h"
#include "web/Pages.h"

namespace {

// Emptied on every paging link, so following one never repeats a form action.
const char kBlankAction[] = "action=&token=";

// These must equal the values of the submit buttons in Controls, which the browser posts as
// action. If they differ, the constructor ignores the go-to fields and takes the offset from the
// query.
const char kGotoEntry[] = "Goto Entry";
const char kGotoPage[] = "Goto Page";

}  // namespace

bool Pager::IsPagerAction(const std::string& action) { return action == kGotoEntry || action == kGotoPage; }

Pager::Pager(const Request& request, int total, int columns)
    : mRequest(request), mPageName(request.Env().GetGetItem("page", "")), mTotal(total), mColumns(columns) {
  mRealPerPage = RealPerPage();
  mPerPage = mRealPerPage != 0 ? mRealPerPage : mTotal;
  // An empty list shown whole would otherwise leave a page size of 0 to divide by.
  if (mPerPage == 0) mPerPage = 1;
  std::string action = request.Post().GetItem("action", "");
  int offset = 0;
  if (action == kGotoEntry) {
    // SetOffset then goes back to the start of the page holding the entry: entry 47 of 100 at 20
    // per page gives offset 40.
    offset = std::min(mTotal, request.Post().GetItem("gotoentry", 0));
  } else if (action == kGotoPage) {
    // In 64 bits: a posted page number times the page size may pass any int.
    int64_t first = int64_t{mPerPage} * request.Post().GetItem("gotopage", 0);
    // A page whose end passes the total becomes the last one: with 95 entries at 20 per page, page
    // 9 gives 180, which becomes 100 and then offset 80. Page 0 or a negative number ends at
    // offset 0.
    if (first > mTotal) first = int64_t{mPerPage} * NPages();
    offset = static_cast<int>(std::max<int64_t>(first - mPerPage, 0));
  } else {
    offset = request.Env().GetGetItem("offset", 0);
  }
  SetOffset(offset);
}

// A requested size of -1 stands for no request. The settings are written only when the size
// differs from the stored one, so links that repeat perpage cause no further change. A negative
// size, requested or stored, answers with the default.
int Pager::RealPerPage() const {
  int fallback = DefaultPerPage();
  std::string key = mPageName + "perpage";
  int requested = mRequest.Env().GetGetItem("perpage", -1);
  int stored = mRequest.UserSettings().GetConfigValue(key, fallback);
  if (requested != -1 && requested != stored) {
    mRequest.UserSettings().SetConfigValue(key, std::to_string(requested));
    mRequest.SettingsChanged();
    return requested < 0 ? fallback : requested;
  }
  return stored < 0 ? fallback : stored;
}

void Pager::SetOffset(int offset) {
  mOffset = std::max(offset, 0);
  // Divides by mPerPage, which must be set by now. Offset 47 at 20 per page loses 7 and becomes
  // 40.
  mOffset -= mOffset % mPerPage;
}

Markup Pager::Link(const std::string& items, const std::string& text) const {
  return Markup(Pages::Link(Pages::SelfExcept(mRequest.Env(), items), text));
}

Markup Pager::SizeChoices() const {
  static const char* const kThree[] = {"30", "60", "90", "150", nullptr};
  static const char* const kTwo[] = {"20", "40", "60", "80", "100", nullptr};
  static const char* const kOther[] = {"10", "15", "20", "50", "100", nullptr};
  // Each list holds the default size for its column count, 30 for three columns and 20 otherwise,
  // so the default can show as selected.
  const char* const* choices = mColumns == 3 ? kThree : mColumns == 2 ? kTwo : kOther;
  // Taken from mRealPerPage, not mPerPage, so that 0 selects "All" instead of looking for the
  // total in the list.
  std::string chosen = std::to_string(mRealPerPage);
  Markup text;
  auto option = [&](const char* value, const char* label) {
    text += OptionTag(value, label, strcasecmp(chosen.c_str(), value) == 0, -1);
  };
  for (const char* const* value = choices; *value != nullptr; ++value) option(*value, *value);
  if (mPageName != "editacl") option("0", "All");
  return text;
}

// Back, the page numbers around the current one (five at most), forward.
Markup Pager::PageLinks() const {
  std::string blank = kBlankAction;
  Markup text;
  if (mOffset <= 0) {
    text += "First &lt;&lt; ";
  } else {
    text += Link("offset=&" + blank, "First ") + Link(blank + "&offset=" + std::to_string(mOffset - mPerPage), "<< ");
  }
  int pages = NPages();
  int current = PageNum();
  // An offset far past the end must not carry the window past any int.
  int64_t low = int64_t{current} - 2;
  int64_t high = int64_t{current} + 2;
  // Near the start the window keeps its five pages by growing to the right: on the first page, -2
  // to 2 becomes 0 to 4.
  if (low < 0) {
    low = 0;
    high = 4;
  }
  // Near the end it grows to the left: on the last of 7 pages, 4 to 8 becomes 2 to 6, shown as 3
  // to 7. This follows the check above because that one may set high past the last page.
  if (high >= pages) {
    high = pages - 1;
    low = pages - 5;
  }
  // With fewer than five pages the step above goes below zero: 3 pages give -2, and the window
  // becomes 0 to 2.
  if (low < 0) low = 0;
  for (int64_t i = low; i <= high; ++i) {
    if (i == current) {
      text += Markup("<b> ") + std::to_string(i + 1) + " </b>";
    } else {
      text += Link(blank + "&offset=" + std::to_string(mPerPage * i), std::to_string(i + 1));
    }
    if (i != high) text += " | ";
  }
  // Added in 64 bits, since an offset near the top of int plus a page size would overflow.
  int64_t next = int64_t{mOffset} + mPerPage;
  if (next >= mTotal) return text + " &gt;&gt; Last";
  return text + Link(blank + "&offset=" + std::to_string(next), " >>") +
         Link(blank + "&offset=" + std::to_string(mPerPage * (pages - 1)), " Last");
}

Markup Pager::Controls(Pages& page) const {
  page.LinkScript("pager.js");
  // The address keeps the request's other query items, while the go-to fields travel in the POST
  // body for the next Pager to read.
  Markup out = Markup("<div id='pager'>\n<form method='post' action='") + Pages::SelfExcept(mRequest.Env(),
      kBlankAction) +
               "' name='pagerform' >\n<div id='showhowmany'> <select id='howmany' name='howmany' > " + SizeChoices() +
               "</select><label for=\"howmany\"> per page</label></div><!--end showhowmany div-->\n";
  out += Markup("<div id='pagenumber'><b>Page ") + std::to_string(int64_t{PageNum()} + 1) + " of " +
         std::to_string(NPages()) + " </b>";
  // Only the button depends on there being several pages; the go-to box itself is written in
  // either case.
  if (NPages() > 1) out += "<a id='gotopagebutton' href='#' title='Go To Page' ><img src='/images/goto.png' alt='' /></a>";
  out += "<div id='gotodiv'>\n<h2>Go To</h2>\n";
  if (mPageName == "editacl") {
    out += "<input type='text' name='gotoentry' size='5'/>\n<input name='action' type='submit' value='Goto Entry'/>\n<br/>\n";
  }
  out += "<input type='text' name='gotopage' size='5'/>\n<input name='action' type='submit' value='Goto Page' />\n<br/>\n"
         "<input id='gotopagecancel' type='button' value='Cancel' />\n</div> <!--end goto div-->\n"
         "</div><!--end pagenumber div-->\n<div id='paging'>\n";
  out += PageLinks();
  out += "</div><!--end paging div-->\n</form> <!--end pager form-->\n</div> <!--end pager div-->\n<br/>\n";
  return out;
}

void Pager::PrintControls(Pages& page) const { page.Output(Controls(page)); }
