// qorscan-plantillas, the template workbench: a small web application that
// the program serves itself. Started in the program folder, it reads the same
// ENTORNO.INI, document types, sub-document templates and central database
// as the server, shows a document's pages with its template's areas, reads
// the document in process with the template being edited («Leer»), saves
// the template («Guardar») and checks a folder of sample documents
// («Comprobar»). Every request needs its start-up token (in a cookie set
// by the first page load), so that no other user of the machine can read or
// write through it; it listens on a port of its own and writes only supplier
// templates inside their document type's folder.
#pragma once

#include <string>
#include <vector>

struct WorkbenchOptions {
  std::string listen = "127.0.0.1";
  int port = 8070;    // 0 = any free port (printed at start)
  std::string token;  // QORSCAN_PLANTILLAS_TESTIGO; when empty, one is made at start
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
