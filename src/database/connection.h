// Making sure of the connection to the central database.
#pragma once

bool PBLF_N0500_CONECTAR_TCPBD();
