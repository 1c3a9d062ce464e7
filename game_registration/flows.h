#pragma once
// The two commands of a run. Each prints its own lines; an argument-count failure ends the
// process through PrintUsage().

#include <cstddef>

#include "arg_list.h"
#include "platform.h"

// -add scope path [task lines...]: commandPosition is the index of the command word.
void RunAddFlow(const ArgList& args, std::size_t commandPosition, GUID* id);

// -del path
void RunRemoveFlow(const ArgList& args, std::size_t commandPosition, GUID* id);
