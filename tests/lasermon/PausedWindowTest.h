// A paused main window without a port, its graph laid out on 1100 x 636: one strip, plot
// 1050 x 553 at (30, 20). Dialogs are scripted; the settings file is in a folder of its own.
#pragma once

#include "KVXDlg.h"
#include "LaserGraph.h"
#include "ScriptedDialogs.h"
#include "TempDir.h"

#include <gtest/gtest.h>

class PausedWindowTest : public ::testing::Test {
protected:
    TempDir dir;
    ScriptedDialogs dialogs;
    TfrmKVX window{dir.file("lasermon.ini")};

    void SetUp() override
    {
        window.graph->SetLayout(1, 1100, 636);
        window.viewWidth = window.graph->GetViewNodes();
    }
};
