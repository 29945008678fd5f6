#ifndef VANTREL_DEPLOY_CANCELSYNC_H
#define VANTREL_DEPLOY_CANCELSYNC_H

#include "base/Result.h"

class Device;

// Stops the deployment running for the device: the worker named in the
// device's pid file gets SIGQUIT and, when it is still there two seconds
// later, SIGKILL; then the newest log row of every interface of the device
// that is still in progress is failed with "Cancelled" (the first one keeps
// the transcript of the killed session). Ok when every interface was
// examined; refused without the right to deploy; failed when a row could not
// be read.
Result CancelSynchronize(Device& device);

#endif
