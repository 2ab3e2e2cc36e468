// The program's entry point and the main loop.
#pragma once

// Main of the server: single instance, run mode from the argument, settings,
// the marker file, the progress window and the engine, then the main loop
// until the stop flag ends it. Returns the process exit code.
int Main(int argc, char** argv);
