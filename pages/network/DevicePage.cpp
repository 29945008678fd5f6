/*
 * Prints one page of the filtered device table. The search text is settled first, because both the
 * count that sizes the pager and the query that fetches the rows depend on it. The pager then
 * turns the count into the limit and offset of that query. Each fetched row becomes three cells of
 * the printed table. A refused search text, a failed count or a failed load ends the page with its
 * message, below the heading bar already printed.
 */
#include "pages/network/DevicePage.h"

#include <string>

#include "base/RunTime.h"
#include "base/cpNumberArray.h"
#include "base/cpStringTable.h"
#include "db/DBSession.h"
#include "pages/lists/ListIndexPage.h"
#include "records/Device.h"
#include "status/StatusClient.h"
#include "web/CgiPost.h"
#include "web/PageTable.h"
#include "web/Pager.h"
#include "web/Pages.h"
#include "web/Request.h"
#include "web/SearchText.h"

namespace {

// The columns of Device::LoadFilteredTable.
enum { kDeviceId = 0, kDeviceName = 1, kDeviceType = 2, kDeviceAddress = 3, kDeviceList = 4 };

const char kDeviceHeadings[] =
    "<tr><th width='425px'>Description</th><th width='175px'>Type</th><th width='250px'>Address</th></tr>";

// A search text is kept as a one-line user setting: a line break would be
// cut there, so such a text is refused rather than stored damaged.
bool DeviceSearchText(Request& request, Pages& page, std::string& text) {
  // Without a posted SearchField the check runs on an empty string and passes, so the text then
  // comes from GetCurrentSearchString alone.
  const std::string posted = request.Post().HasKey("SearchField") ? request.Post().GetItem("SearchField", "") : "";
  if (posted.find_first_of("\r\n") != std::string::npos) {
    page.Err("The search text must be a single line.");
    return false;
  }
  GetCurrentSearchString(request, text);
  return true;
}

void PrintDeviceRows(Pages& page, cpStringTable& rows) {
  cpNumberArray dirty;
  DirtyLists(dirty);
  rows.IterateColumn(kDeviceName, NoNameSet);
  TableCells cells;
  for (uint32_t row = 0; row < rows.Height(); ++row) {
    Markup cell = Pages::Link(
        Pages::cgi("editdevice", "device", rows.toi(kDeviceId, row)),
        Markup("<img src='/images/device.png' alt='Device' /> ") + rows.Get(kDeviceName, row), "Device Setup");
    // Set to 0 anew for each row, so no lookup carries a position over from the row before; only
    // the yes or no is used.
    uint32_t at = 0;
    const int list = rows.toi(kDeviceList, row);
    if (dirty.FindNumber(at, list)) {
      cell += ListModifiedLink(list);
    }
    cells.Add(cell);
    cells.Text(rows.Get(kDeviceType, row));
    cells.Text(rows.Get(kDeviceAddress, row));
  }
  TableOptions options;
  options.SetHeadings(Markup(kDeviceHeadings));
  // The cells were added device by device, so with three columns cells 0 to 2 are the first device
  // and 3 to 5 the second.
  options.SetRowMajor(true);
  options.SetColorRows(true);
  options.SetCellPadding(3);
  page.Output(PageTable(cells, 3, options));
}

}  // namespace

void DevicePage(Request& request) {
  Pages page(request, "", nullptr);
  page.CurrentBar("All Devices", false, false, Markup(), Markup(),
                  Markup(Pages::Link(Pages::cgi("editdevice"), Markup("<img src='/images/plus.png' alt='' />"),
                                     "Add New Device")));
  std::string search;
  if (!DeviceSearchText(request, page, search)) return;
  int count = 0;
  if (page.ShowFailure(Device::CountFilteredTable(count, search))) return;
  Pager pager(request, count, 1);
  cpStringTable rows;
  Result loaded = Device::LoadFilteredTable(rows, search, static_cast<unsigned>(pager.PerPage()),
                                            static_cast<unsigned>(pager.Offset()), true);
  if (!loaded.IsOk()) {
    page.Err("Unable to Load Devices.");
    page.ShowFailure(loaded);
    return;
  }
  pager.PrintControls(page);
  page.LinkScript("devicepage.js");
  PrintDeviceRows(page, rows);
  page.NavbarSearch();
  MarkupCells add;
  add.emplace_back(Pages::Link(Pages::cgi("editdevice"), "Add New Device"));
  page.NavbarHeading(add);
}
