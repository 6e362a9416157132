// Tells when serial ports may have come or gone: watches the device folder (adapters plugged in
// or pulled out) and the folder of the settings file (ports registered there), and reports a
// burst of changes once, after it has settled, so the device nodes are complete by then.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <QTimer>

class PortWatcher : public QObject {
    Q_OBJECT
public:
    explicit PortWatcher(const QStringList &folders, QObject *parent = nullptr);

signals:
    void changed();

private:
    QFileSystemWatcher watcher_;
    QTimer settle_;
};
