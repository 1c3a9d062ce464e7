#include "velmora_usage.h"

#include <cstdlib>
#include <iostream>

#include "run_options.h"

[[noreturn]] void PrintUsage() {
    static const char* const kLines[] = {
        "",
        "Usage:",
        "\tVelmora.exe [<-guid:>GUID] <-add current>|<-add all>|<-del> <path> "
        "[Name;path;args [Name;path;args [...]]]",
        "\t<-guid:> - GUID for game",
        "\t<-add current> - Add game into current user explorer",
        "\t<-add all> - Add game into all user explorers",
        "\t<-del> - Remove game from game explorer",
        "\t<path> - path to binary executable",
        "\n\t\tName - Task name to add",
        "\t\tpath - path to binary file",
        "\t\targs - optional arguments",
    };
    for (const char* line : kLines) {
        std::cout << line << std::endl;
    }
    std::exit(kUsageExitCode);
}
