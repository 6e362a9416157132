// Tells when serial ports may have come or gone: watches the device folder (adapters plugged in
// or pulled out) and the settings file with its folder (ports registered there), and reports a
// burst of changes once, after it has settled, so the device nodes are complete by then.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <QTimer>

class PortWatcher : public QObject {
    Q_OBJECT
public:
    // Folders and files to watch; those that do not exist yet are watched once they appear in a
    // watched folder.
    explicit PortWatcher(const QStringList &paths, QObject *parent = nullptr);

signals:
    void changed();

private:
    void watchExisting();
    void settled();

    const QStringList paths_;
    QFileSystemWatcher watcher_;
    QTimer settle_;
};
