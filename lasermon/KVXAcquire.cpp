// The live acquisition loop: every 150 ms the timer drains the serial channel's receive ring
// in chunks, decodes them into the node array, feeds the running average and redraws the
// newest nodes; plus the pause and clear buttons and the status bar's double-click actions.
#include "KVXDlg.h"

#include "BuildInfo.h"
#include "Dialogs.h"
#include "LaserGraph.h"
#include "RecordingWriter.h"
#include "SerialPort.h"
#include "Tick.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <algorithm>
#include <cstring>

void TfrmKVX::tmrComportTimer()
{
    if (logWriter)
        ShowRecordingShortfall();
    int undrawn = 0;
    bool received = false;
    for (;;) {
        if (!port)
            return;
        // Each pass reads at most kChunkSize bytes; a chunk that fills the buffer means more may
        // be waiting, so the loop reads again, and a shorter chunk (see below) ends the drain.
        const int n = port->ReadBytes(rxBuffer, kChunkSize);
        rates.Count(n, 0);
        if (n == 0)
            break;
        received = true;
        const std::optional<uint32_t> arrived = port->LastReadArrival();
        if (logWriter && !logWriter->Write(rxBuffer, n))
            SetFilePanel(QStringLiteral("%1  记录队列已满，未记录 %2 字节").arg(logWriter->ZipPath(), QString::number(logWriter->LostBytes())));
        // While the settings page is shown or a rate change runs, bytes go to the reply lines
        // instead of the decoder, and the live clock still counts them as received but not
        // decoded.
        if (nbMain->currentIndex() == 1 || rateChange) {
            AddReplyBytes(rxBuffer, n);
            liveTime.NotDecoded(n, arrived);
        } else if (showGraph && !fileLoading && nodes.allocated()) { // none after a load failed to allocate one
            if (nodes.count() >= nodes.capacity()) {
                // The older half goes (of an odd capacity, the one node more).
                const int dropped = nodes.count() - nodes.capacity() / 2;
                nodes.DropFront(dropped); // with the times no node left needs
            }
            // The decoder is never given more room than the store has free or rxNodes can hold
            // (kChunkSize / 2 = 5000 records).
            const int room = std::min(nodes.capacity() - nodes.count(), int(std::size(rxNodes)));
            const int m = decoder->Decode(rxNodes, room, rxBuffer, n, maxDistance);
            // The live clock is told the position just past the last stored node, which is where
            // the m new nodes will start.
            liveTime.Received(n, nodes.first() + nodes.count(), m, arrived);
            for (int i = 0; i < m; ++i)
                FeedAverage(rxNodes[i].dist, rxNodes[i].kind);
            nodes.Append(rxNodes, m);
            rates.Count(0, m);
            undrawn += m;
            // A long drain redraws every kNodesPerRedraw nodes so the plot keeps up with a
            // backlog; the remainder is drawn after the loop.
            if (undrawn >= kNodesPerRedraw) {
                RedrawLive();
                undrawn = 0;
            }
        } else {
            liveTime.NotDecoded(n, arrived);
        }
        if (n < kChunkSize)
            break;
    }

    const uint32_t now = tick::now();
    liveTime.EndTick(now);
    // The meter is told whether any bytes came this tick; it reports a rate that stopped or a new
    // measurement.
    switch (rates.EndTick(now, received)) {
    case RateMeter::Change::Stopped: ShowNoData(); break;
    case RateMeter::Change::Measured:
        // When nodes are still undrawn, RedrawLive below shows the readout anyway.
        if (undrawn == 0 && showGraph && nodes.count() > 0)
            ShowLiveReadout(); // the new rate, without waiting for new nodes
        break;
    case RateMeter::Change::None: break;
    }
    if (undrawn > 0 && showGraph)
        RedrawLive();
    UpdateRatePanels();
}

void TfrmKVX::ShowNoData()
{
    // A pointer over the plot keeps its own readout of the node under it.
    if (showGraph && pointerX < 0)
        LabelGraphData->setText(QStringLiteral(" 距离：   —   速率 :0.00K/S（无数据）              "));
}

void TfrmKVX::ClearLiveReadout()
{
    rates.Close();
    UpdateRatePanels();
    if (fileShown)
        ShowFileReadout();
    else
        LabelGraphData->clear();
}

void TfrmKVX::RedrawLive()
{
    const int nodeCount = nodes.count();
    if (nodeCount < 1)
        return;
    // The first data after a connect fits the time span, unless the user chose a zoom, and fits
    // the distance to the newest screen: 30000 nodes with viewWidth 10000 fit nodes 20000 to
    // 29999, while 500 nodes fit all 500.
    if (fitOnFirstData) {
        fitOnFirstData = false;
        if (!timeZoomByUser)
            FitTimeSpan();
        FitDistanceTo(std::max(0, nodeCount - viewWidth), std::min(nodeCount, viewWidth));
    }
    int count = nodeCount;
    viewStart = 0;
    // Live view follows the newest nodes: the last viewWidth of them, or all when fewer.
    if (nodeCount > viewWidth) {
        viewStart = nodeCount - viewWidth;
        count = viewWidth;
    }
    // The plot is drawn only on the graph page; the view panel and readout update on either page.
    if (nbMain->currentIndex() == 0) {
        UpdateTimeAxis();
        graph->Draw(nodes, viewStart, count);
    }
    UpdateViewPanel(viewStart);
    ShowLiveReadout();
}

void TfrmKVX::ShowLiveReadout()
{
    if (pointerX >= 0) {
        ShowNodeUnderPointer(pointerX); // the pointer over the plot reads the node under it
        return;
    }
    // Until the first rate of this flow is measured (within its first half second) the rate
    // shows as not known rather than as 0.
    const QString rate = rates.known() ? QString::asprintf("%0.2f", double(rates.nodesPerMs())) : QStringLiteral("—");
    // Format 5 also shows the energy; any other format shows the distance alone.
    const QString text = dataFormat == 5
                             ? QString::asprintf(" 距离：%dcm 能量 %d 速率 :", curDistance, curEnergy) + rate
                                   + QStringLiteral("K/S              ")
                             : QString::asprintf(" 距离：%4dcm 速率 :", curDistance) + rate + QStringLiteral("K/S              ");
    LabelGraphData->setText(text);
}

// With sumCount below 2 each node is shown as it is. Otherwise one result takes sumCount + 1
// nodes: with sumCount 2, the first two calls only raise avgSamples to 2 and the third computes
// the mean. Nodes with no positive distance are left out of the mean, and a group with none gives
// 0.
void TfrmKVX::FeedAverage(int Dist, int Energy)
{
    if (sumCount < 2) {
        curDistance = Dist;
        curEnergy = Energy;
        return;
    }
    if (Dist > 0) {
        ++avgValid;
        avgDistSum += uint32_t(Dist);
        avgEnergySum += uint32_t(Energy);
    }
    if (avgSamples < sumCount) {
        ++avgSamples;
        return;
    }
    curDistance = avgValid > 0 ? int(avgDistSum / avgValid) : 0;
    curEnergy = avgValid > 0 ? int(avgEnergySum / avgValid) : 0;
    avgDistSum = 0;
    avgEnergySum = 0;
    avgSamples = 0;
    avgValid = 0;
}

void TfrmKVX::UpdateViewPanel(int Start)
{
    setPanelText(2, QStringLiteral("%1/%2").arg(Start).arg(nodes.count()));
}

void TfrmKVX::UpdateRatePanels()
{
    if (!port)
        return;
    // The count is the channel's total less rxBase; clearing sets rxBase to the current total, and
    // closing subtracts the total so the count carries on over the next channel.
    const long long received = static_cast<long long>(port->GetRxTotal() - rxBase);
    setPanelText(5, rates.reading() == RateMeter::Reading::NotKnown
                        ? QStringLiteral("%1,—k/s ").arg(received)
                        : QString::asprintf("%lld,%0.2fk/s ", received, double(rates.bytesPerMs())));
    setPanelText(7, QString::number(dataFormat));
}

void TfrmKVX::SetFilePanel(const QString &Text)
{
    setPanelText(4, Text);
}

// Resuming while a file is shown goes back to live data: the file's nodes are dropped first.
void TfrmKVX::btnPauseDisplayClick()
{
    // Resuming from pause (showGraph still false here) drops any shown file before live data
    // returns.
    if (!showGraph)
        DropFileForLive();
    showGraph = !showGraph;
    if (showGraph)
        RestartRates();
    UpdatePauseButton();
}

void TfrmKVX::RestartRates()
{
    rates.Restart(tick::now());
}

void TfrmKVX::btnResetBaseClick()
{
    // On the settings page this button only clears the log, not the nodes.
    if (nbMain->currentIndex() == 1) {
        mmoLog->clear();
        return;
    }
    nodes.Clear();
    liveTime.Clear();
    rxBase = port ? port->GetRxTotal() : 0;
}

void TfrmKVX::statMainMouseDown(int x, int y)
{
    statusMouseX = x;
    statusMouseY = y;
}

int TfrmKVX::PanelAt(int x) const
{
    int sum = 0;
    // Returns the first panel whose running sum of widths passes x; an x beyond every panel falls
    // to the last.
    for (int i = 0; i < kStatusPanels; ++i) {
        sum += kStatusPanelWidths[size_t(i)];
        if (sum > x)
            return i;
    }
    return kStatusPanels - 1;
}

void TfrmKVX::statMainDblClick()
{
    // Uses the press position statMainMouseDown kept, since the double click carries none here.
    switch (PanelAt(statusMouseX)) {
    case 6: ShowAbout(); break;
    case 7: ShowFormatInfo(); break;
    default: break;
    }
}

void TfrmKVX::ShowAbout()
{
    const QString text = QStringLiteral("lasermon %1\n激光雷达点云数据采集分析系统：串口采集、显示、记录、回放与设备配置\n\n"
                                        "编译日期：%2\n编译时间：%3")
                             .arg(QStringLiteral(LASERMON_VERSION), buildinfo::date(), buildinfo::time());
    Dialogs::current().messageBox(text, QStringLiteral("关于"), MsgIcon::Information);
}

void TfrmKVX::ShowFormatInfo()
{
    // Only format 3 has a name; every other value is reported as unknown.
    Dialogs::current().messageBox(dataFormat == 3 ? QStringLiteral("3个字节格式") : QStringLiteral("未知的数据格式"),
                                  windowTitle(), MsgIcon::Information);
}
