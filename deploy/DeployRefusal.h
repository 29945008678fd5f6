#ifndef VANTREL_DEPLOY_DEPLOYREFUSAL_H
#define VANTREL_DEPLOY_DEPLOYREFUSAL_H

#include <string>

#include "base/Result.h"

class Interface;
class cpNumberArray;

// Why a deployment of the interface may not start now, in the words every
// front end shows: another deployment of it is running, or its lists have
// changes awaiting approval. Ok when it may.
Result DeployRefusal(Interface& iface);

// Leaves a trace of a deployment that was asked for and refused, since no
// user is there to read an answer (a schedule, a worker that may not start):
// a failed deployment-log row with the reason, which sends the failure
// notification. While another deployment of the interface runs, its row
// stays the newest and the notification alone goes out.
void RecordRefusedDeployment(Interface& iface, const std::string& deviceName, const std::string& note,
                             const std::string& why);

// The same trace for a deployment of the interface that could not start (its
// worker not forked or not begun, its device not read), when only its id is
// at hand: the row names the interface and its device as far as they can be
// read now. An interface that no longer exists gets none.
void RecordUnstartedDeployment(int interfaceId, const std::string& note, const std::string& why);
// Each interface of ids; -1 (every interface) names none.
void RecordUnstartedDeployments(const cpNumberArray& ids, const std::string& note, const std::string& why);

#endif
