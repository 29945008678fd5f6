#ifndef VANTREL_PAGES_DEPLOY_DEPLOYPAGES_H
#define VANTREL_PAGES_DEPLOY_DEPLOYPAGES_H

#include "pages/common/PageRow.h"

// The pages of deployment: schedules, logs and reports of synchronizations.
const PageRows& DeployPageRows();

#endif
