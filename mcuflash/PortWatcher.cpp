#include "PortWatcher.h"

#include <QFileInfo>

namespace {
constexpr int kSettleMs = 300;
}

PortWatcher::PortWatcher(const QStringList &folders, QObject *parent) : QObject(parent)
{
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, &PortWatcher::changed);
    for (const QString &folder : folders)
        if (QFileInfo(folder).isDir())
            watcher_.addPath(folder);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, &settle_, qOverload<>(&QTimer::start));
}
