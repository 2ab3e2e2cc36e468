// The one reset of the server's process-wide state that tests call before
// and after a case: settings, start-up globals and flags, the log memory, the
// document-type table, the cached template files, the database session and the supplier cache.
#pragma once

void ResetProcessState();
