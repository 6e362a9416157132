// main() of every test program: Qt runs offscreen, so window tests need no display, and the
// dialogs are scripted, so a dialog no test expected cancels instead of waiting for a user.
#include "ScriptedDialogs.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ScriptedDialogs unattended;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
