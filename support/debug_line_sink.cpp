#include "debug_output.h"

// The programs show only standard output and standard error: debug lines end here.
void DebugLineSink(std::int32_t, const char*) {}
