#pragma once
// The game the Velmora end-to-end tests register and its play task, and a run of the Linux
// Velmora on the test's machine.

#include <map>
#include <string>
#include <vector>

#include "process.h"

inline const std::string kGuid = "{3F2B8C1D-6A4E-4B7F-9C0D-1E2F3A4B5C6D}";
inline const std::string kGame = "C:\\Games\\G\\g.exe";
inline const std::string kPlay = "Play;C:\\Games\\G\\g.exe;play";

inline ProcessResult Velmora(const std::vector<std::string>& arguments,
                             const std::map<std::string, std::string>& environment = {}) {
    return RunProgram(VELMORA_PATH, arguments, environment);
}
