// The live view's texts and buttons: status panels, pause and connect button states, and the
// redraw of the view from viewStart.
#include "KVXDlg.h"

#include "LaserGraph.h"
#include "SerialPort.h"
#include "TcpLine.h"
#include "ToolPictures.h"

#include <QLabel>
#include <QScrollBar>
#include <QToolButton>
#include <algorithm>

void TfrmKVX::RedrawView()
{
    const int nodeCount = nodes.count();
    if (nodeCount < 1)
        return;
    if (viewStart >= nodeCount)
        viewStart = nodeCount - 1;
    const int count = std::min(viewWidth, nodeCount - viewStart);
    UpdateTimeAxis();
    graph->Draw(nodes, viewStart, count);
    UpdateViewPanel(viewStart);
}

void TfrmKVX::UpdatePortPanel()
{
    // Short enough for the panel: a rate shown while connecting would read as connected.
    setPanelText(0, port         ? QStringLiteral("COM%1,%2").arg(portNumber).arg(baudRate)
                    : Connecting() ? QStringLiteral("COM%1 连接中…").arg(portOpening->number)
                                   : QStringLiteral("COM Closed"));
    // A network port's rate is set on its server: the one shown is only what the user gave.
    statusPanels[0]->setToolTip(
        port && port->RateIsGiven()
            ? QStringLiteral("COM%1 是网络端口：波特率 %2 为设定值（由串口服务器决定，未经测量）").arg(portNumber).arg(baudRate)
        : Connecting() ? QStringLiteral("正在连接 COM%1（%2），最多等待 %3 秒；再按工具栏的串口按钮可停止。")
                             .arg(portOpening->number)
                             .arg(portOpening->address)
                             .arg(TcpLine::kConnectMs / 1000)
                       : QString());
}

const QString TfrmKVX::kScaleCaptionHint =
    QStringLiteral("时间缩放, 距离比例：\n第一个数是时间缩放级别 n（n ≥ 0 时每个像素列 2^n 个点，n < 0 时每个点 2^-n 列）；\n"
                   "第二个数是距离比例（每厘米多少像素）。蓝线左端的数字是该线代表的距离。");
const QString TfrmKVX::kZoomPanelHint =
    QStringLiteral("时间缩放级别 n, 0：n ≥ 0 时每个像素列 2^n 个点，n < 0 时每个点 2^-n 列（“时间放大”“时间缩小”改变它）");

void TfrmKVX::UpdateZoomPanel()
{
    setPanelText(1, QStringLiteral("%1,%2").arg(graph->timeZoom()).arg(0));
    statusPanels[1]->setToolTip(kZoomPanelHint);
}

void TfrmKVX::UpdatePauseButton()
{
    using namespace toolpictures;
    btnPauseDisplay->setText(showGraph ? QStringLiteral("暂停") : QStringLiteral("开始"));
    btnPauseDisplay->setIcon(picture(showGraph ? Pause : Start));
    btnPauseDisplay->setToolTip(showGraph ? QStringLiteral("停止图像") : QStringLiteral("显示图像"));
    btnResetBase->setEnabled(showGraph);
    UpdateHisLogScroll();
}

void TfrmKVX::UpdateConnectButton()
{
    using namespace toolpictures;
    const bool open = port != nullptr;
    btnComConnect->setIcon(picture(open ? PortOpen : PortClosed));
    btnPauseDisplay->setEnabled(open);
    if (open)
        DropFileForLive(); // live data never go on after a loaded file's nodes
    showGraph = open;
    UpdatePauseButton();
    btnComConnect->setToolTip(open ? QStringLiteral("关闭串口") : QStringLiteral("打开串口"));
    UpdatePortPanel();
}

void TfrmKVX::UpdateHisLogScroll()
{
    hisLogScrollReady = false;
    if (showGraph) {
        scrlbrHisLog->setEnabled(false);
        scrlbrHisLog->setValue(0);
    } else if (viewWidth < nodes.count()) {
        scrlbrHisLog->setEnabled(true);
        const int maximum = nodes.count() - (viewWidth / 8) * 7;
        scrlbrHisLog->setMaximum(maximum);
        // A click in the trough moves one screen, an arrow a tenth of one.
        scrlbrHisLog->setPageStep(viewWidth);
        scrlbrHisLog->setSingleStep(std::max(1, viewWidth / 10));
        if (viewStart >= maximum)
            viewStart = maximum - 1;
        scrlbrHisLog->setValue(viewStart);
    } else {
        scrlbrHisLog->setEnabled(false);
        scrlbrHisLog->setMaximum(viewWidth);
        scrlbrHisLog->setValue(0);
    }
    hisLogScrollReady = true;
}
