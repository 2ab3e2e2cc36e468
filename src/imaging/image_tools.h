// Where the ImageMagick programs are found and how paths are put into their
// command lines. The tools are looked for in the program folder first, then in
// /usr/bin (Debian's imagemagick), then by name on PATH.
#pragma once

#include <string>

// Full path of the tool `name` ("identify", "convert"), or the bare name when
// it is found in neither folder (the shell then looks on PATH).
std::string ImageToolPath(const std::string& name);

// How a file appears on an ImageMagick command line.
enum class ImageUse {
  kRead,   // a file the command reads
  kWrite,  // a file the command writes
};

// `path` as ImageMagick takes it literally, whatever the client named it:
// shell-quoted, as it is on disk (names match without regard to case), after
// the format its name says ("jpeg:" for «p.jpg», PageFormatOfName), so that
// ImageMagick reads or writes it as that format and never as one guessed
// from its content, with "./" before a relative path so that neither a
// leading "-" (an option) nor a "coder:" prefix or "@" (a format, a
// pseudo-image, a list file) can be read into it.
// kRead: a path holding a pattern character ("*", "?", "[", "]", "{", "}")
// is refused (RuntimeError with a message naming it): inside a folder
// ImageMagick expands such a name even when the file exists, and would read
// other clients' files or none. So is a name that says no format.
// kWrite: the answer is "-write <name>", since an option's value is never
// expanded as a pattern, with every "%" doubled (ImageMagick reads "%d" and
// the like in an output name); a name that says no format is written as its
// extension says. A command whose outputs are all given this way ends with
// "null:" as its own output.
std::string ImageFileArg(const std::string& path, ImageUse use);

// The file a command reads.
inline std::string ImageArg(const std::string& path) { return ImageFileArg(path, ImageUse::kRead); }
// The one file a command writes, at the end of the command.
inline std::string ImageOutArg(const std::string& path) {
  return ImageFileArg(path, ImageUse::kWrite) + " null:";
}

// Puts the ImageMagick programs that this process starts under the
// program's policy, data/imagemagick/policy.xml installed as
// `program_folder` + "imagemagick/policy.xml": every child gets that folder
// in MAGICK_CONFIGURE_PATH (ImageMagick reads it after the system's policy).
// Without the installed file the copy compiled into the program is written
// as `private_folder` + "policy.xml" (a folder of this process's own, 0700,
// where no one else can write ImageMagick's other files) and that folder
// given instead, said in the trace log. The library's own reads have the same
// rules compiled in. False, with a trace line under "Error_Main", when the
// children get no policy or the rules are not in force in this process.
bool UseImageMagickPolicy(const std::string& program_folder, const std::string& private_folder);

// A file to be written by an outside program: its folder as it is on disk,
// the name as given.
std::string DiskOutPath(const std::string& path);

// A folder setting ready to take a file name: with its trailing separator, or
// empty (the current folder) when the setting is empty.
std::string Folder(const std::string& dir);
