#ifndef VANTREL_IMPORT_NETIMPORTER_H
#define VANTREL_IMPORT_NETIMPORTER_H

#include <string>

class cpBuffer;

// Turns a CSV file of networks ("network[,description[,include|exclude]]"
// a row) into one stored network list: a new one, or the stored network list
// of that name with its entries replaced. One importer serves one import.
class NetImporter {
public:
  NetImporter() = default;
  virtual ~NetImporter() = default;

  // True when the list was saved; id then holds its id (untouched otherwise).
  // Exactly one of Created, Modified and Failed becomes the name.
  bool ImportNetwork(int &id, const std::string &name, const cpBuffer &text);

  // Why the import failed, or after a success a line feed and the rows the
  // converter could not read.
  const std::string &Mesg() const { return mMesg; }
  const std::string &Created() const { return mCreated; }
  const std::string &Modified() const { return mModified; }
  const std::string &Failed() const { return mFailed; }

private:
  std::string mMesg;
  std::string mCreated;
  std::string mModified;
  std::string mFailed;
};

#endif
