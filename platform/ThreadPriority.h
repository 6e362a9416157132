// A thread that must never be late (the reader of a serial line with no flow control, whose
// driver overruns within a few tens of milliseconds) asks to be run before ordinary threads.
#pragma once

namespace threadpriority {

// Asks for the calling thread to be scheduled before ordinary threads (the lowest real-time
// priority). Where the system does not allow it (no privilege), the thread stays as it was.
void PreferThisThread();

} // namespace threadpriority
