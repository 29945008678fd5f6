/*
 * Gathers the paths below custom/resources/ into one array, sorts them, turns each into a link
 * cell and prints the cells as a table. The sentence above the table depends on the cells made,
 * not on the paths found.
 */
#include "pages/admin/ResourcesPage.h"

#include <string>

#include "base/InstallPaths.h"
#include "base/cpFile.h"
#include "base/cpStringArray.h"
#include "web/PageTable.h"
#include "web/Pages.h"

void ResourcesPage(Request& request) {
  Pages page(request, "", nullptr);
  page.CurrentBar("Additional Resources", false, false);
  const std::string root = BaseDir(nullptr) + "html/";
  cpStringArray paths;
  // A folder that is missing or cannot be read simply lists nothing.
  cpAddFileList(paths, (root + "custom/resources/").c_str(), /*filesOnly=*/true, /*recurse=*/true);
  paths.SortCase();
  TableCells cells;
  for (uint32_t i = 0; i < paths.size(); ++i) {
    const std::string path = paths.Get(i);
    // Only a path that starts with root can lose its first root.size() characters and still name
    // the same file relative to the document root; others get no link.
    if (path.compare(0, root.size(), root) != 0) continue;
    // The program runs from cgi-bin/, beside the document root.
    cells.Link(Pages::FileHref("../" + path.substr(root.size())), cpGetFileBasename(path));
  }
  TableOptions options;
  options.SetRowMajor(true);
  options.SetColorRows(true);
  options.SetCellPadding(1);
  page.Output(cells.Cells().size() > 0 ? Markup("These are provided by the System Administrator.")
                                       : Markup("The System Administrator can add resources here."));
  page.Output("<br/><br/><br/>");
  page.Output(PageTable(cells, 3, options));
}
