#include "testing/process_state.h"

#include "database/tcp_db.h"
#include "platform/profile.h"
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "runtime/ui.h"
#include "templates/genidx.h"
#include "templates/supplier_rules.h"

void ResetProcessState() {
  ResetSettings();
  ResetServerState();
  ResetLogs();
  document_types.clear();
  platform::ClearProfileCache();
  CentralDatabase().Close();
  ResetConnectionBackOff();
  supplier_plan_cache = SupplierPlanCache{};
  SetPeriodicDuty(nullptr, 0);
}
