// The one reset of the server's process-wide state that tests call before
// and after a case: settings, start-up globals and flags, the log memory, the
// document-type table, the cached template files, the database session, the
// supplier cache and the periodic duty.
#pragma once

void ResetProcessState();
