// The winsim command's start-up: its wmain opens the machine for the subcommands that use one
// (init lays out a new one instead).

#include "entry/wide_main.h"

int main(int argc, char** argv) {
    return RunWideMain(argc, argv);
}
