#include "tarquent_usage.h"

#include <cstdlib>
#include <iostream>

#include "run_options.h"

[[noreturn]] void PrintUsage() {
    static const char* const kLines[] = {
        "",
        "Usage:",
        "\tTarquent.exe <-add>|<-del>|<-can> <path> [name]",
        "\t<-add> - Add game into windows firewall exceptions list",
        "\t<-del> - Remove game from windows firewall exceptions list",
        "\t<-can> - Can launch multiplayer game",
        "\t<path> - path to binary executable",
        // A visible backslash and t after the tab.
        "\t\\t<name>\t- User friendly app name.",
    };
    for (const char* line : kLines) {
        std::cout << line << std::endl;
    }
    std::exit(kUsageExitCode);
}
