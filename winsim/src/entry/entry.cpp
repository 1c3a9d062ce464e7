// The C runtime's start-up on the simulated machine: the host's arguments are taken as
// UTF-8 and handed to the program's wide entry point, as the platform's start-up does.

#include <string>
#include <vector>

#include "core/utf.h"
#include "winsim/crt.h"

int main(int argc, char** argv) {
    std::vector<std::wstring> arguments;
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(winsim::core::DecodeUtf8(argv[i]));
    }
    std::vector<wchar_t*> vector;
    for (auto& argument : arguments) {
        vector.push_back(argument.data());
    }
    vector.push_back(nullptr);
    return wmain(argc, vector.data());
}
