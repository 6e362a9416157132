// The view of the main window beyond its buttons: fitting the distance scale to the data (after
// a connect, after a load, and on request), moving a paused view by key, the switch from a
// loaded file back to live data, the readout while a file is shown, and the sign of an active
// distance limit.
#include "KVXDlg.h"

#include "DistanceFit.h"
#include "LaserGraph.h"
#include "SerialPort.h"
#include "TimeFit.h"

#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <algorithm>

namespace {

// The maximum distance the decoder keeps when the user has set none.
constexpr int kDefaultMaxDistance = 30000;
// Left and Right move the view by this share of a screen.
constexpr int kLineStepsPerScreen = 10;
using timefit::kLeastMagnified;
using timefit::kMostMagnified;

} // namespace

void TfrmKVX::FitDistanceTo(int first, int count)
{
    if (!graph || count <= 0)
        return;
    const float scale = distancefit::FitScale(nodes, first, count, graph->plotHeight(),
                                              TLaserGraph::kMinDistScaleSet, TLaserGraph::kMaxDistScaleSet);
    if (scale > 0)
        graph->SetDistScale(0, scale);
}

void TfrmKVX::FitDistanceClick()
{
    if (nodes.count() < 1)
        return;
    const int start = std::min(viewStart, nodes.count() - 1);
    FitDistanceTo(start, std::min(viewWidth, nodes.count() - start));
    if (showGraph)
        RedrawLive();
    else
        RedrawView();
}

void TfrmKVX::SetTimeZoomTo(int z)
{
    viewWidth = graph->SetTimeZoom(std::clamp(z, kMostMagnified, kLeastMagnified));
    ButtonTimeZoomUp->setEnabled(graph->timeZoom() > kMostMagnified);
    ButtonTimeZoomDown->setEnabled(graph->timeZoom() < kLeastMagnified);
    UpdateZoomPanel();
    UpdateHisLogScroll();
}

double TfrmKVX::FitNodeRate() const
{
    if (fileShown)
        return fileTime.nodesPerSecond;
    if (rates.known() && rates.nodesPerMs() > 0)
        return double(rates.nodesPerMs()) * 1000.0;
    return timefit::LineNodeRate(baudRate);
}

void TfrmKVX::UpdateTimeAxis()
{
    if (fileShown) {
        graph->SetTimeAxis(&nodes.times(), nodes.first(), fileTime.originMs);
        graph->SetAxisNote(fileTime.note);
    } else {
        graph->SetTimeAxis(&nodes.times(), nodes.first(), liveTime.originMs());
        graph->SetAxisNote(QString());
    }
}

void TfrmKVX::FitTimeSpan()
{
    if (!graph)
        return;
    SetTimeZoomTo(
        timefit::ZoomFor(FitNodeRate(), graph->plotWidth(), timefit::kFitSeconds, kMostMagnified, kLeastMagnified,
                                       graph->timeZoom()));
}

void TfrmKVX::FitTimeClick()
{
    timeZoomByUser = false; // fitted again at the next start's first data
    FitTimeSpan();
    if (showGraph) {
        RedrawLive();
    } else {
        UpdateHisLogScroll();
        RedrawView();
    }
}

void TfrmKVX::MoveViewTo(int start)
{
    // Only a paused view moves; the live view always shows the newest nodes. The scroll bar
    // keeps the start within its range and redraws through its change event.
    if (showGraph || !scrlbrHisLog->isEnabled())
        return;
    scrlbrHisLog->setValue(std::clamp(start, 0, scrlbrHisLog->maximum() - 1));
}

void TfrmKVX::MoveViewBy(int nodes)
{
    MoveViewTo(viewStart + nodes);
}

void TfrmKVX::ViewLineBack()
{
    MoveViewBy(-std::max(1, viewWidth / kLineStepsPerScreen));
}

void TfrmKVX::ViewLineForward()
{
    MoveViewBy(std::max(1, viewWidth / kLineStepsPerScreen));
}

void TfrmKVX::ViewPageBack()
{
    MoveViewBy(-viewWidth);
}

void TfrmKVX::ViewPageForward()
{
    MoveViewBy(viewWidth);
}

void TfrmKVX::ViewHome()
{
    MoveViewTo(0);
}

void TfrmKVX::ViewEnd()
{
    MoveViewTo(nodes.count() - viewWidth);
}

void TfrmKVX::PauseKey()
{
    if (btnPauseDisplay->isEnabled())
        btnPauseDisplayClick();
}

void TfrmKVX::DropFileForLive()
{
    if (!fileShown)
        return;
    fileShown = false;
    nodes.Clear();
    liveTime.Clear();
    viewStart = 0;
    zipEntryCount = 0;
    zipEntryIndex = 0;
    btnLogPrev->setEnabled(false);
    btnLogNext->setEnabled(false);
    SetFilePanel(QStringLiteral("No File Opened!"));
    LabelGraphData->clear();
    fitOnFirstData = true;
}

void TfrmKVX::ShowFileReadout()
{
    LabelGraphData->setText(QStringLiteral(" 历史数据：%1 个点（鼠标指向曲线显示该点距离）").arg(nodes.count()));
}

void TfrmKVX::UpdateLimitPanel()
{
    setPanelText(3, maxDistance < kDefaultMaxDistance ? QStringLiteral("最大距离 %1cm").arg(maxDistance) : QString());
    statusPanels[3]->setToolTip(maxDistance < kDefaultMaxDistance
                                    ? QStringLiteral("更远的距离不显示（右键菜单“设置参数”可修改）")
                                    : QString());
}

// Keys of the graph page. Each is an application-wide shortcut (taken before a focused tool
// button, and not while a modal dialog is open); a text box that has the focus keeps the keys
// it edits with.
void TfrmKVX::BuildKeyCommands()
{
    const struct {
        const char *name;
        QList<QKeySequence> keys;
        void (TfrmKVX::*handler)();
    } commands[] = {
        {"keyLineBack", {QKeySequence(Qt::Key_Left)}, &TfrmKVX::ViewLineBack},
        {"keyLineForward", {QKeySequence(Qt::Key_Right)}, &TfrmKVX::ViewLineForward},
        {"keyPageBack", {QKeySequence(Qt::Key_PageUp)}, &TfrmKVX::ViewPageBack},
        {"keyPageForward", {QKeySequence(Qt::Key_PageDown)}, &TfrmKVX::ViewPageForward},
        {"keyHome", {QKeySequence(Qt::Key_Home)}, &TfrmKVX::ViewHome},
        {"keyEnd", {QKeySequence(Qt::Key_End)}, &TfrmKVX::ViewEnd},
        {"keyPause", {QKeySequence(Qt::Key_Space)}, &TfrmKVX::PauseKey},
        {"keyTimeZoomIn", {QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal)}, &TfrmKVX::ButtonTimeZoomUpClick},
        {"keyTimeZoomOut", {QKeySequence(Qt::Key_Minus)}, &TfrmKVX::ButtonTimeZoomDownClick},
        {"keyDistZoomIn", {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
         &TfrmKVX::btnZoomUpDis1Click},
        {"keyDistZoomOut", {QKeySequence(Qt::CTRL | Qt::Key_Minus)}, &TfrmKVX::btnZoomDownDis1Click},
    };
    for (const auto &command : commands) {
        auto *action = new QAction(this);
        action->setObjectName(QLatin1String(command.name));
        action->setShortcuts(command.keys);
        action->setShortcutContext(Qt::ApplicationShortcut);
        connect(action, &QAction::triggered, this, [this, handler = command.handler] {
            if (nbMain->currentIndex() == 0)
                (this->*handler)();
        });
        addAction(action);
    }
    QAction *fit = pm1->findChild<QAction *>(QStringLiteral("mniFitDistance"));
    fit->setShortcut(QKeySequence(Qt::Key_F));
    fit->setShortcutContext(Qt::ApplicationShortcut);
    addAction(fit);
    connect(fit, &QAction::triggered, this, [this] {
        if (nbMain->currentIndex() == 0)
            FitDistanceClick();
    });
    QAction *fitTime = pm1->findChild<QAction *>(QStringLiteral("mniFitTime"));
    fitTime->setShortcut(QKeySequence(Qt::Key_T));
    fitTime->setShortcutContext(Qt::ApplicationShortcut);
    addAction(fitTime);
    connect(fitTime, &QAction::triggered, this, [this] {
        if (nbMain->currentIndex() == 0)
            FitTimeClick();
    });
}
