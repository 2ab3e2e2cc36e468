// Loading of the environment file ENTORNO.INI into the settings globals.
#pragma once

// Reads PBL_DIR_APP + "ENTORNO.INI" once; true when the whole file was read
// and the after-reading rules applied.
bool FPBL0010_CARGAR_ENTORNO_INI();
