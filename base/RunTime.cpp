#include "base/RunTime.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/time.h>

#include "base/InstallPaths.h"
#include "base/cpConfig.h"
#include "base/cpString.h"
#include "base/cpsStrings.h"

namespace {

const size_t kLogTextLimit = 200;


// Replaces a malloc'd cell text by a copy of the new text; keeps the old one
// when no copy can be made.
void ReplaceCell(char** cell, const char* text) {
  char* copy = strdup(text);
  if (copy == nullptr) return;
  free(*cell);
  *cell = copy;
}

}  // namespace

double Now() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec / 1000) / 1000.0;
}

std::string NowExpr() { return cpString::Create("'%f'", Now()); }

void TimestampToDate(char** cell) {
  if (cell == nullptr || *cell == nullptr) return;
  time_t when = static_cast<time_t>(strtod(*cell, nullptr));
  char text[100] = "";
  if (when != 0) {
    struct tm local;
    localtime_r(&when, &local);
    strftime(text, sizeof(text), "%D %R", &local);
  }
  ReplaceCell(cell, text);
}

void NoNameSet(char** cell) {
  if (cell == nullptr) return;
  if (*cell == nullptr || cpsStringIsAllWhitespace(*cell)) ReplaceCell(cell, "*no name set*");
}

bool FixupDateForParsing(std::string& date) {
  if (date.size() != 10) return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!isdigit(static_cast<unsigned char>(date[i]))) return false;
  }
  date = date.substr(5, 2) + "/" + date.substr(8, 2) + "/" + date.substr(0, 4);
  return true;
}

void PrepareFilterString(std::string& filter) {
  if (filter.empty() || filter.front() != '*') filter.insert(0, "*");
  if (filter.back() != '*') filter += "*";
}

const std::string& ShortenForLog(const std::string& text) {
  static std::string shortened;
  if (text.size() <= kLogTextLimit) return text;
  shortened.assign(text, 0, kLogTextLimit);
  shortened += "...";
  return shortened;
}

bool UseApproval() {
  static const bool approval = gConfig.GetConfigBoolValue("RequireACLApproval", false);
  return approval;
}

const char kProductNameMarker[] = "<!--PRODUCTNAME-->";

std::string ProductName() {
  const char* name = gConfig.GetConfigValue("ProductName", "Quorvex");
  return name ? name : "";
}

void BrandStrings(std::string& text) { cpsReplace(text, kProductNameMarker, ProductName().c_str()); }

void Brand(std::string& text) { BrandStrings(text); }

std::string GetRebrandFile(const std::string& name) { return BaseDir(nullptr) + "html/custom/" + name; }

bool QAMode() { return gConfig.GetConfigBoolValue("QAMode", false); }
