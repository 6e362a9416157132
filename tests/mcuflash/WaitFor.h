// Runs the event loop until a condition holds or the time is up; for the few end-to-end tests
// whose timing is real (bytes on a pseudo terminal), with generous bounds.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

template <typename Condition>
bool waitFor(Condition condition, int timeoutMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs the event loop for a while, so that anything that would arrive has arrived.
inline void settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}
