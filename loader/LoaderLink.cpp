/*
 * Sorts a chunk that failed frame validation into the confirmation, a non-response or a bad check,
 * and gives each kind its log line.
 */
#include "LoaderLink.h"

#include "LoaderFrames.h"

NonFrame ClassifyNonFrame(const QByteArray &chunk)
{
    if (loader::ParseConfirm(chunk))
        return NonFrame::Confirm;
    // The confirmation is tested first because it starts with a letter, not FF. An empty chunk
    // counts as not a response.
    if (chunk.isEmpty() || uint8_t(chunk[0]) != loader::kStart)
        return NonFrame::NotResponse;
    return NonFrame::BadCheck;
}

QString NonFrameLogText(NonFrame kind)
{
    switch (kind) {
    case NonFrame::Confirm: return QStringLiteral("ret:得到确认命令，停止发送0x00！");
    case NonFrame::NotResponse: return QStringLiteral("ret:收到的数据不是MCU的命令响应！");
    case NonFrame::BadCheck: return QStringLiteral("ret:数据检验出错，检验码不对！");
    }
    return {};
}
