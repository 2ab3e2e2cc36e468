// The profile (INI) reader of the template files: section and key found
// without regard to case,
// surrounding blanks and one pair of enclosing quotes removed, a missing key
// (or file) gives "", the value cut to the buffer size (199 characters by
// default). Lines end with CR LF, LF or CR; "key=value" lines before the
// first section, and lines without "=", are ignored; when a section or a key
// occurs twice, the first one is read. The file name is found without regard
// to case, as every name of the file system. A file is parsed once and again
// only when it changes on disk (size, modification time or inode), so
// repeated reads of one template are cheap.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

std::string GetProfileString(const std::string& path, const std::string& section,
                             const std::string& key, size_t max_len = 199);

// True when the file exists and has a section of that name.
bool ProfileHasSection(const std::string& path, const std::string& section);

// The keys of a section in file order (upper-cased, the first of a repeated
// key only) with their values; empty when the file or section is missing.
std::vector<std::pair<std::string, std::string>> ProfileSectionEntries(const std::string& path,
                                                                       const std::string& section);

// Forgets every parsed file (tests that rewrite files within one tick).
void ClearProfileCache();

}  // namespace platform
