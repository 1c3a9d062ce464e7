#pragma once
// The programs' own fixed texts, byte for byte as they print them, and the machine's key the
// end-to-end tests delete to take the Game Explorer away: each written once for every test.

#include <string>

inline const std::string kVelmoraBanner =
    "\nVelmora v 1.0.\nGame registration helper by the Velmora developers.\n";
inline const std::string kVelmoraUsage =
    "\nUsage:\n"
    "\tVelmora.exe [<-guid:>GUID] <-add current>|<-add all>|<-del> <path> "
    "[Name;path;args [Name;path;args [...]]]\n"
    "\t<-guid:> - GUID for game\n"
    "\t<-add current> - Add game into current user explorer\n"
    "\t<-add all> - Add game into all user explorers\n"
    "\t<-del> - Remove game from game explorer\n"
    "\t<path> - path to binary executable\n"
    "\n\t\tName - Task name to add\n"
    "\t\tpath - path to binary file\n"
    "\t\targs - optional arguments\n";

inline const std::string kTarquentBanner =
    "\nTarquent v 1.0.\nFirewall exception helper by the Tarquent developers.\n";
inline const std::string kTarquentUsage =
    "\nUsage:\n"
    "\tTarquent.exe <-add>|<-del>|<-can> <path> [name]\n"
    "\t<-add> - Add game into windows firewall exceptions list\n"
    "\t<-del> - Remove game from windows firewall exceptions list\n"
    "\t<-can> - Can launch multiplayer game\n"
    "\t<path> - path to binary executable\n"
    "\t\\t<name>\t- User friendly app name.\n";

// The Game Explorer's class registration, as the winsim command names it.
inline const std::string kGameExplorerClass =
    "HKLM\\Software\\Classes\\CLSID\\{9A5EA990-3034-4D6F-9128-01F3C61022BC}";
