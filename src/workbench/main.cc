#include "workbench/workbench.h"

int main(int argc, char** argv) { return WorkbenchMain(argc, argv); }
