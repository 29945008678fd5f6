#ifndef VANTREL_WEB_PAGER_H
#define VANTREL_WEB_PAGER_H

#include <cstdint>
#include <string>

#include "web/Markup.h"
#include "web/Request.h"

class Pages;

// Divides a page's list into pages. The page size is chosen per user and page
// (user setting page name + "perpage", changed by the query item perpage, 0
// meaning all); the position comes from the query item offset or the go-to
// form (POST action "Goto Entry" / "Goto Page").
class Pager {
 public:
  // total entries, laid out in columns (3 and 2 have page sizes of their own).
  Pager(const Request& request, int total, int columns);
  ~Pager() {}

  int Offset() const { return mOffset; }
  int PerPage() const { return mPerPage; }
  int NPages() const { return mTotal == 0 ? 1 : static_cast<int>((int64_t{mTotal} + mPerPage - 1) / mPerPage); }
  int PageNum() const { return mOffset / mPerPage; }
  // The chosen page size; a newly requested one is stored in the settings.
  int RealPerPage() const;
  // Negative becomes 0, then down to a multiple of the page size.
  void SetOffset(int offset);

  // True for the posted actions of the go-to popup, which only choose the
  // screen of the table shown.
  static bool IsPagerAction(const std::string& action);

  // The page-size choice, the page number, the go-to popup and the links.
  Markup Controls(Pages& page) const;
  void PrintControls(Pages& page) const;

 private:
  int DefaultPerPage() const { return mColumns == 3 ? 30 : 20; }
  Markup SizeChoices() const;
  Markup PageLinks() const;
  Markup Link(const std::string& items, const std::string& text) const;

  Request mRequest;
  std::string mPageName;
  int32_t mTotal;
  int32_t mOffset = 0;
  int32_t mPerPage = 1;
  int32_t mColumns;
  int32_t mRealPerPage = 0;
};

#endif
