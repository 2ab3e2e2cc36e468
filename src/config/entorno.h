// Loading of the environment file ENTORNO.INI into the settings globals.
// Fixed columns: key in characters 1 to 10, value from character 11. The
// keys, their conversions, globals and after-reading rules are the settings
// table (runtime/settings.h). Every line read is also put into the process
// environment, except the keys the table marks secret (TCP_PASS, MOVE_PWD),
// which child processes must not inherit; their values never appear in a
// trace line.
#pragma once

// Reads server_state.program_folder + "ENTORNO.INI" once; true when the whole file was read
// and the after-reading rules applied. A value that fails its conversion
// stops the loading at that line (reported, false).
bool LoadEnvironmentFile();
