// What tests read of COM's counts, in a library that only the tests link: no shipped program
// carries these accessors.

#include "com/com_object.h"
#include "com/com_strings.h"
#include "winsim/testing.h"

long winsim::LiveObjectCount() {
    return com::LiveObjects().load();
}

long winsim::LiveStringCount() {
    return com::LiveStrings().load();
}

long winsim::LiveRpcStringCount() {
    return com::LiveRpcStrings().load();
}
