// The history of a supplier template: every save keeps the content it wrote
// as a dated copy, so that no save loses an earlier template. The copies lie
// in a folder beside the type's template folder,
// IND/<SUBDOC_TIPO>.versiones/<SUBDOC>/, never inside IND/<SUBDOC_TIPO>/
// where the server looks templates up by name (<CIF>_*.INI).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"

// The versions folder of the template file `template_path` (with trailing
// separator): IND/FACTURAS/A46123456_1.INI gives
// IND/FACTURAS.versiones/A46123456_1/.
std::string VersionsFolder(const std::string& template_path);

// A kept version: its file name (YYYYMMDD-HHMMSS-NN.INI, NN counting saves
// within one second), the time it was kept and its size in bytes.
struct TemplateVersion {
  std::string name;
  platform::LocalTime time;
  int64_t size = 0;
};

// True for a version file name as KeepVersion makes them (no path, no "..").
bool IsVersionName(const std::string& name);

// The versions of the template, newest first.
std::vector<TemplateVersion> ListVersions(const std::string& template_path);

// Writes `data` as the template file `template_path` (atomically; the
// previous content also stays as <file>.bak) and keeps it as a new version
// made at `now`. A template that existed with a content that no version
// holds yet (made by hand) is kept as a version first. Returns the new
// version's name. Throws on failure.
std::string SaveTemplateVersioned(const std::string& template_path, const std::string& data,
                                  const platform::LocalTime& now);

// The content of version `name` of the template; throws when it is no
// version name or does not exist.
std::string ReadVersion(const std::string& template_path, const std::string& name);

// A line comparison of two texts (CR LF or LF): each line of the result is
// kept (' '), only in `from` ('-') or only in `to` ('+'), in order. Texts
// that differ over more than a few thousand lines in the middle are shown as
// the one block removed and the other added.
struct DiffLine {
  char kind;
  std::string text;
};
std::vector<DiffLine> DiffLines(const std::string& from, const std::string& to);
