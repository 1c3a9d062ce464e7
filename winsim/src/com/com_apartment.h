#pragma once
// The calling thread's COM apartment, for the rest of the COM runtime.

namespace winsim::com {

// Whether the calling thread has entered an apartment (and not left it again).
bool ThreadHasApartment();

// Called when the calling thread leaves its apartment for good: class objects it
// registered are revoked, as the platform does.
void RevokeThreadClassObjects();

} // namespace winsim::com
