#include "flows.h"

void RunRemoveFlow(const ArgList&, std::size_t, GUID*) {}
