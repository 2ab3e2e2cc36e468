// Control of the OCR engine's windows: dialogs answered by clicks, the
// automation task started by its digit key, documents closed by Ctrl+T and
// Ctrl+N, all found by their exact titles through the desktop layer. The
// project's own engine has no windows, so in production these find nothing.
#pragma once

#include <string>

// Called on every turn while images lie in the hot folder. False only after a
// failure outside the button and key steps.
bool DriveEngineWindows();

// Called when the server has no OCR work and the engine should be idle.
bool IdleEngineWindows();

// The digit key (0x31 to 0x39) that starts the engine task of `sesion`: "1"
// to "8" give their own digit, any other value "9".
int SessionKey(const std::string& sesion);
