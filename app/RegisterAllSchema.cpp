#include "app/RegisterAllSchema.h"

#include "base/cpLog.h"
#include "db/Schema.h"
#include "deploy/Schedule.h"
#include "records/AppList.h"
#include "records/Device.h"
#include "records/Group.h"
#include "records/Interface.h"

void RegisterAllSchema(SchemaFactory& factory) {
  cpDebug("registering schema");
  factory.Register(new Device());
  factory.Register(new Interface());
  factory.Register(new Schedule());
  factory.Register(static_cast<Schema*>(new AppList()));
  factory.Register(new Group());
}
