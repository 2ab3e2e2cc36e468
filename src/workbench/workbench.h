// qorscan-plantillas, the template workbench: a small web application that
// the program serves itself. Started in the program folder, it reads the same
// ENTORNO.INI, document types, sub-document templates and central database
// as the server, shows a document's pages with its template's areas, reads
// the document in process with the template being edited («Leer»), saves
// the template («Guardar») and checks a folder of sample documents
// («Comprobar»).
#pragma once

#include <string>
#include <vector>

struct WorkbenchOptions {
  std::string listen = "127.0.0.1";
  int port = 8070;    // 0 = any free port (printed at start)
  std::string token;  // required from clients when not empty (QORSCAN_PLANTILLAS_TESTIGO)
  std::vector<std::string> sample_dirs;  // folders of sample documents it may open
};

// Options from the command line and the token from the environment; false
// with a Spanish `error`. A listen address other than loopback needs a token
// of 16 characters or more.
bool ParseWorkbenchOptions(const std::vector<std::string>& args, WorkbenchOptions& opt,
                           std::string& error);

// True for an address on the loopback interface.
bool IsLoopbackAddress(const std::string& address);

// The tool's entry point.
int WorkbenchMain(int argc, char** argv);
