// Checking a template set against sample documents: every index file of a
// folder that has an expected-values file beside it ("<base>.esperado") is
// read in process (see in_process.h) and each expected field is compared with
// the value the indexing would write. Shared by `qorscan-probe --comprobar`
// and the template workbench's «Comprobar».
//
// The expected-values file holds one "ID=value" line per field, the value as
// the server writes it into the index file (Windows-1252, CR LF or LF); blank
// lines and lines that begin with "#" are notes.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct CheckField {
  std::string id, expected, got;
  bool right = false;
};

struct CheckDocument {
  std::string name;   // the index file's name
  std::string error;  // why it could not be read; its fields then count as wrong
  std::vector<CheckField> fields;
};

struct CheckReport {
  std::string folder;
  std::vector<CheckDocument> docs;
  int right = 0, wrong = 0;
};

// The "ID=value" pairs of an expected-values file's content, in file order.
// False with a Spanish `error` naming the line for a line without "=" or
// without an ID.
bool ParseExpected(const std::string& data, std::vector<std::pair<std::string, std::string>>& out,
                   std::string& error);

// The expected-values file of an index file: "<base>.esperado".
std::string ExpectedPath(const std::string& index_path);

// Checks every document of `folder` (with trailing separator) that has
// expected values, in name order.
CheckReport CheckFolder(const std::string& folder);

// The report as Spanish text (UTF-8, for the terminal).
std::string CheckText(const CheckReport& report);
