// Making sure of the connection to the central database: connects TCPBD when
// a server is configured and no connection stands; when it cannot, writes the
// reason to the connection log and asks the operator whether to go on without
// the server (Yes empties PBL_TCP_SERV for the rest of the run).
#pragma once

// True when a connection stands or no server is configured; false when the
// connection failed or a runtime failure occurred. Callers ask IsConnected.
bool PBLF_N0500_CONECTAR_TCPBD();
