// Where the ImageMagick programs are found and how paths are put into their
// command lines. The tools are looked for in the program folder first, then in
// /usr/bin (Debian's imagemagick), then by name on PATH.
#pragma once

#include <string>

// Full path of the tool `name` ("identify", "convert"), or the bare name when
// it is found in neither folder (the shell then looks on PATH).
std::string ImageToolPath(const std::string& name);

// `path` of a file that a tool reads, as one literal argument: its name as it
// is on disk (names match without regard to case), shell-quoted, and given a
// leading "./" when it is relative, so that ImageMagick can take neither a
// leading "-" as an option nor a "coder:" prefix as a format or pseudo-image.
std::string ImageArg(const std::string& path);
// The same for a file that convert writes: its folder as it is on disk, the
// name as given, and every "%" doubled (convert reads "%d" and the like in an
// output name as a frame number).
std::string ImageOutArg(const std::string& path);

// A file to be written by an outside program: its folder as it is on disk,
// the name as given.
std::string DiskOutPath(const std::string& path);

// A folder setting ready to take a file name: with its trailing separator, or
// empty (the current folder) when the setting is empty.
std::string Folder(const std::string& dir);
