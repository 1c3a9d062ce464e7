/*
 * Copies argv into owned wide strings, keeping its order and indexes.
 */
#include "arg_list.h"

ArgList BuildArgList(int argc, wchar_t** argv) {
    ArgList args;
    for (int i = 0; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    return args;
}
