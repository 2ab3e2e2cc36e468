#include "shell/main.h"

// Placeholder until the shell lands.
int Main(int, char**) { return 0; }
