// The process environment, the program's own folder and identity.
#pragma once

#include <string>
#include <vector>

namespace platform {

std::string GetEnv(const std::string& name);  // "" when unset
bool HasEnv(const std::string& name);
// Sets name=value; false when the name is empty or holds "=".
bool SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);
// Keeps the variable `name` out of every child process's environment (a
// password that libpq reads from the server's own environment, for one).
void KeepFromChildren(const std::string& name);
// Every child process gets name=value, whatever the server's own environment
// holds (the ImageMagick policy folder of the programs it starts, for one);
// the server's own environment is left as it is.
void GiveToChildren(const std::string& name, const std::string& value);
// The environment that child processes get: the server's own, without the
// variables kept from them, with the ones given to them. Entries "NAME=value".
std::vector<std::string> ChildEnvironment();

std::string ExePath();        // full path of the running executable
std::string ProgramFolder();  // folder of the running executable, with trailing "/"
int CurrentPid();
std::string HostName();  // this machine's name ("" when it has none)

// TEMP folder: TEMP, else TMPDIR, else "/tmp/"; with trailing "/".
std::string TempFolder();
// USERPROFILE counterpart: HOME (may be empty).
std::string UserFolder();

}  // namespace platform
