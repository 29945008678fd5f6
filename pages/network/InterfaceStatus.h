#ifndef VANTREL_PAGES_NETWORK_INTERFACESTATUS_H
#define VANTREL_PAGES_NETWORK_INTERFACESTATUS_H

#include <string>

#include "base/cpNumberArray.h"
#include "web/BackgroundPage.h"

class cpStringTable;

// The live cells of the interfaces page: each interface N has a
// synchronisation cell "tgtN" and a message cell "msgN".

// Writes interface id's two cells for the deployment status through the
// page (a background run's output or a command's answer). An interface that
// needs deploying gets the sync picture, whose click asks for its warnings
// (the page's script binds it), unless its device asks for credentials,
// which this page cannot collect: that one gets "--".
void ShowInterfaceStatus(BackgroundPage& page, int id, int status, bool promptsForCredentials);

// The background run that keeps the cells of the page's interfaces current:
// one pass at once, then one every few seconds, each loading every interface
// and its device afresh. It ends once the browser has left its output
// uncollected for a while (the page was left).
class StatusProcess : public BackgroundPage {
 public:
  explicit StatusProcess(CgiEnv& env);
  ~StatusProcess() override;

  // The interfaces of the page's rows (column 0 the interface id), in order.
  void SetInterfaceTable(const cpStringTable& rows);
  int Main() override;

  // Seconds of uncollected output after which the run ends.
  static constexpr double kIdleLimit = 15.0;

 private:
  cpNumberArray mInterfaceIds;
};

#endif
