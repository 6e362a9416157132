/*
 * Turns signals into a self-pipe. OnSignal writes one byte to the pipe's write end, and OnStop
 * watches the read end with a QSocketNotifier in the event loop. Catch must run before OnStop,
 * because signalPipe[0] stays -1 until the pipe exists.
 */
#include "StopSignals.h"

#include <QSocketNotifier>
#include <csignal>
#include <unistd.h>

namespace stopsignals {

namespace {

int signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char byte = 1;
    // write is async-signal-safe. The result is ignored, since a full pipe already holds a pending
    // stop.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

} // namespace

bool Catch()
{
    // The pipe is made only once; a later Catch only installs the handlers again.
    if (signalPipe[0] < 0 && ::pipe(signalPipe) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART restarts system calls the signal interrupts, instead of letting them fail with
    // EINTR.
    action.sa_flags = SA_RESTART;
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

void OnStop(QObject *context, std::function<void()> onStop)
{
    auto *requests = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(requests, &QSocketNotifier::activated, context, [requests, onStop = std::move(onStop)] {
        // The byte is never read, so the notifier is disabled first; otherwise it would fire again
        // on every pass of the loop.
        requests->setEnabled(false);
        onStop();
    });
}

} // namespace stopsignals
