// Waiting in tests for what other threads or processes do, while this thread's event loop runs
// (the serial channel's notifications and queued reports need it).
#pragma once

#include <functional>

// Runs the event loop until done() holds or timeoutMs has passed; false on timeout.
bool pumpUntil(const std::function<bool()> &done, int timeoutMs = 10000);
