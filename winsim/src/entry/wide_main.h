#pragma once
// The platform's start-up of a wide console program: the host's arguments are taken as UTF-8
// and handed to the program's wmain.

// Decodes the arguments and returns what wmain returns.
int RunWideMain(int argc, char** argv);
