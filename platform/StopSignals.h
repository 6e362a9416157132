// SIGINT and SIGTERM for the command-line programs: a signal only writes a byte into a pipe that
// the event loop watches, so the program stops in ordinary code, never inside the handler.
#pragma once

#include <QObject>
#include <functional>

namespace stopsignals {

// Catches SIGINT and SIGTERM from now on. False, with errno set, when that cannot be arranged.
bool Catch();

// Calls onStop in the event loop of context's thread at the first signal caught (after Catch),
// once; the watch lives as long as context.
void OnStop(QObject *context, std::function<void()> onStop);

} // namespace stopsignals
