// Fixtures for tests of the main window on a live serial line: the port dialog played by the
// test, and a window connected at start to a pseudo terminal.
#pragma once

#include "KVXDlg.h"
#include "PtyPair.h"
#include "ScriptedDialogs.h"
#include "TempDir.h"

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>
#include <memory>

class QDialog;

// Plays the user on the port dialog: picks COMn at a rate and presses 确认. Notes what the
// dialog was preset with when asked to.
struct PickPort {
    int com;
    QString baud = QStringLiteral("115200");
    int *presetPort = nullptr;
    int *presetBaud = nullptr;
    int operator()(QDialog &dialog) const;
};

// A main window that connected at start to a pseudo terminal registered as COMn in the
// window's own settings file. Its timer is stopped: the test runs the ticks.
class LiveWindowTest : public ::testing::Test {
protected:
    explicit LiveWindowTest(int com);

    QString settings() const { return dir.file(QStringLiteral("lasermon.ini")); }
    // Sends bytes as the scanner and waits until the channel holds them all.
    void receive(const QByteArray &bytes);

    TempDir dir;
    PtyPair pty;
    ScriptedDialogs dialogs;
    std::unique_ptr<TfrmKVX> window;
};
