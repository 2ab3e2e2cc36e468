// The process environment, the program's own folder and identity.
#pragma once

#include <string>

namespace platform {

std::string GetEnv(const std::string& name);  // "" when unset
bool HasEnv(const std::string& name);
// Sets name=value; false when the name is empty or holds "=".
bool SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);

std::string ExePath();        // full path of the running executable
std::string ProgramFolder();  // folder of the running executable, with trailing "/"
int CurrentPid();

// TEMP folder: TEMP, else TMPDIR, else "/tmp/"; with trailing "/".
std::string TempFolder();
// USERPROFILE counterpart: HOME (may be empty).
std::string UserFolder();

}  // namespace platform
