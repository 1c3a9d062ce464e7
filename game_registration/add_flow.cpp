#include "flows.h"

void RunAddFlow(const ArgList&, std::size_t, GUID*) {}
