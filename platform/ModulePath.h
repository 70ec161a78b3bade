#pragma once
// Where things live: beside the shared library, beside the program, or in the user's
// configuration and data folders when those folders are not writable.

#include <string>

// Full path of the shared library that holds this code, and its folder (with a trailing '/').
std::string ModuleFileName();
std::string ModuleDir();
// Full path of the running program, and its folder (with a trailing '/').
std::string ProgramFileName();
std::string ProgramDir();
// The user's configuration folder for this toolkit ("~/.config/orvkit/"), created on demand.
std::string UserConfigDir();
// The user's data folder for this toolkit ("~/.local/share/orvkit/"), created on demand.
std::string UserDataDir();
// Dir when a file can be created there, else the fallback folder.
std::string WritableDirOr(const std::string& Dir, const std::string& Fallback);
