/*
 * Gives wmain the host's arguments as wide text, held in strings that live until it returns.
 */
#include "entry/wide_main.h"

#include <string>
#include <vector>

#include "core/utf.h"
#include "winsim/crt.h"

int RunWideMain(int argc, char** argv) {
    std::vector<std::wstring> arguments;
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(winsim::core::DecodeUtf8(argv[i]));
    }
    // The pointers are taken only once all the strings are in place, since adding to a vector can
    // move its elements.
    std::vector<wchar_t*> vector;
    for (auto& argument : arguments) {
        vector.push_back(argument.data());
    }
    vector.push_back(nullptr);
    return wmain(argc, vector.data());
}
