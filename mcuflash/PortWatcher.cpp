/*
 * Turns file-system notifications into one changed signal: each directory or file change restarts
 * a single-shot 300 ms timer, and when it fires, paths that now exist are watched again before
 * changed is emitted.
 */
#include "PortWatcher.h"

#include <QFileInfo>

namespace {
constexpr int kSettleMs = 300;
}

PortWatcher::PortWatcher(const QStringList &paths, QObject *parent) : QObject(parent), paths_(paths)
{
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, &PortWatcher::settled);
    // Restarting delays the signal until changes stop for 300 ms.
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, &settle_, qOverload<>(&QTimer::start));
    connect(&watcher_, &QFileSystemWatcher::fileChanged, &settle_, qOverload<>(&QTimer::start));
    watchExisting();
}

// A file replaced through a rename is no longer watched; it is watched again here.
void PortWatcher::watchExisting()
{
    const QStringList watched = watcher_.files() + watcher_.directories();
    for (const QString &path : paths_)
        if (!watched.contains(path) && QFileInfo::exists(path))
            watcher_.addPath(path);
}

void PortWatcher::settled()
{
    watchExisting();
    emit changed();
}
