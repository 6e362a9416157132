// The routing flags and the meaning of chunks that are no valid frame.
#include "HexText.h"
#include "LoaderLink.h"

#include <gtest/gtest.h>

TEST(McuLoaderLink, RoutesWhileAnyFlagIsSet)
{
    // A fresh link has all three flags cleared, so its chunks are not routed to the response
    // handler.
    LoaderLink link;
    EXPECT_FALSE(link.RoutesToResponse());
    // Each flag is set alone on a new link through a pointer to member, showing that any one of
    // them is enough to route.
    for (bool LoaderLink::*flag : {&LoaderLink::FrameSent, &LoaderLink::Handshaking, &LoaderLink::Writing}) {
        LoaderLink one;
        one.*flag = true;
        EXPECT_TRUE(one.RoutesToResponse());
    }
}

TEST(McuClassifyNonFrame, ConfirmThenStartByteThenCheckCode)
{
    struct Case {
        QByteArray chunk;
        NonFrame kind;
        QString log;
    };
    // Each kind maps to one fixed log line through NonFrameLogText.
    const QString confirm = QStringLiteral("ret:得到确认命令，停止发送0x00！");
    const QString notResponse = QStringLiteral("ret:收到的数据不是MCU的命令响应！");
    const QString badCheck = QStringLiteral("ret:数据检验出错，检验码不对！");
    // The confirmation forms are tried first, then the start byte, then the check code. OK without
    // a port lacks FF and is NotResponse, while FF 03 80 starts correctly but fails its check and
    // is BadCheck.
    const Case cases[] = {
        {QByteArray("OK\x01", 3), NonFrame::Confirm, confirm},
        {QByteArray("O"), NonFrame::Confirm, confirm},
        {QByteArray("K"), NonFrame::Confirm, confirm},
        {QByteArray("OK"), NonFrame::NotResponse, notResponse},
        {QByteArray("AB"), NonFrame::NotResponse, notResponse},
        {HexToBytes(QStringLiteral("00 00 83")), NonFrame::NotResponse, notResponse},
        {HexToBytes(QStringLiteral("FF 03 80 00 00 84")), NonFrame::BadCheck, badCheck},
        {HexToBytes(QStringLiteral("FF 03 80")), NonFrame::BadCheck, badCheck},
    };
    for (const Case &c : cases) {
        const NonFrame kind = ClassifyNonFrame(c.chunk);
        EXPECT_EQ(kind, c.kind) << c.chunk.toHex(' ').constData();
        EXPECT_EQ(NonFrameLogText(kind), c.log);
    }
}
