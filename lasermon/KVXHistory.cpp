// Loading recordings back for review: the open button, browsing an archive entry by entry, a
// raw stream file, the decode of a loaded file into the node array (with the progress window),
// and the history scroll bar.
#include "KVXDlg.h"

#include "Dialogs.h"
#include "HistoryData.h"
#include "LaserGraph.h"
#include "NodeArray.h"
#include "RecordNames.h"
#include "ZipArchive.h"
#include "progressDlg.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QScrollBar>
#include <new>
#include <optional>

namespace {

// Marks a load in progress for its lifetime and routes the decoder's progress reports to the
// progress window, shown at the first report and closed at the end.
class LoadScope {
public:
    LoadScope(bool &loading, TLaserDecode &decoder, TfrmFileProcess *progress)
        : loading_(loading), decoder_(decoder), progress_(progress)
    {
        loading_ = true;
        if (progress_)
            decoder_.SetProgressSink([progress](const QString &text, int position, int maximum) {
                if (!progress->isVisible())
                    progress->show();
                progress->ShowProgress(text, position, maximum);
            });
    }
    ~LoadScope()
    {
        decoder_.SetProgressSink(nullptr);
        if (progress_ && progress_->isVisible())
            progress_->close();
        loading_ = false;
    }
    LoadScope(const LoadScope &) = delete;
    LoadScope &operator=(const LoadScope &) = delete;

private:
    bool &loading_;
    TLaserDecode &decoder_;
    TfrmFileProcess *progress_;
};

bool IsArchiveName(const QString &path)
{
    return path.mid(recordnames::RemoveExtension(path).size()).toUpper() == QStringLiteral(".ZIP");
}

} // namespace

void TfrmKVX::btnOpenFileClick()
{
    if (fileLoading)
        return;
    if (!nodes) {
        Dialogs::current().messageBox(QStringLiteral("内存申请失败，请重新启动电脑再试一试！"), windowTitle(),
                                      MsgIcon::Error);
        return;
    }
    const QString folder = laserPath.isEmpty() ? QString() : QFileInfo(laserPath).absolutePath();
    const auto chosen = Dialogs::current().openFile(
        QString(), QStringLiteral("激光压缩数据文件 (*.Zip);;激光数据文件 (*.000)"), folder);
    if (!chosen)
        return;
    laserPath = QFileInfo(*chosen).absoluteFilePath();
    if (IsArchiveName(laserPath)) {
        zipEntryIndex = 0;
        LoadZipEntry(0);
        return;
    }
    LoadDataFile(laserPath);
    btnLogNext->setEnabled(false);
    btnLogPrev->setEnabled(false);
    zipEntryCount = 0;
    SetFilePanel(laserPath);
}

void TfrmKVX::LoadZipEntry(int index)
{
    if (fileLoading)
        return;
    std::optional<QByteArray> bytes;
    QString name;
    QString failure;
    {
        // Read-only, and the entry goes to memory: nothing in the archive's folder is touched.
        ZipReader archive(laserPath);
        if (!archive.isOpen()) {
            zipEntryCount = 0;
            btnLogNext->setEnabled(false);
            btnLogPrev->setEnabled(false);
            Dialogs::current().messageBox(QStringLiteral("无法打开压缩文件（不是ZIP文件或已损坏）：\n%1\n%2")
                                              .arg(QDir::toNativeSeparators(laserPath), archive.error()),
                                          windowTitle(), MsgIcon::Error);
            return;
        }
        zipEntryCount = archive.count();
        if (index >= zipEntryCount)
            return;
        name = archive.name(index);
        try {
            bytes = archive.read(index);
            if (!bytes)
                failure = QStringLiteral("压缩文件中的数据已损坏：\n%1 : %2\n%3").arg(laserPath, name, archive.error());
        } catch (const std::bad_alloc &) {
            failure = QStringLiteral("申请内存失败，不能打开文件！");
        }
    }
    if (bytes)
        LoadDataBytes(*bytes);
    else
        Dialogs::current().messageBox(failure, windowTitle(), MsgIcon::Error);
    SetFilePanel(QStringLiteral("%1 , %2/%3:%4").arg(laserPath, QString::number(index), QString::number(zipEntryCount), name));
    btnLogNext->setEnabled(index + 1 < zipEntryCount);
    btnLogPrev->setEnabled(index > 0);
}

void TfrmKVX::LoadDataFile(const QString &FileName)
{
    using historydata::ReadStatus;
    if (fileLoading)
        return;
    QByteArray bytes;
    QString failure;
    switch (historydata::ReadDataFile(FileName, bytes)) {
    case ReadStatus::Ok: LoadDataBytes(bytes); return;
    case ReadStatus::Missing: failure = QStringLiteral("文件不存在！"); break;
    case ReadStatus::NoMemory: failure = QStringLiteral("申请内存失败，不能打开文件！"); break;
    case ReadStatus::OpenFailed:
    case ReadStatus::ReadFailed: failure = QStringLiteral("文件打开失败！"); break;
    }
    Dialogs::current().messageBox(failure, windowTitle(), MsgIcon::Error);
}

void TfrmKVX::LoadDataBytes(const QByteArray &bytes)
{
    try {
        {
            LoadScope scope(fileLoading, *decoder, frmFileProcess.get());
            // Nothing else reads the array while it is refilled: nodeCount stays 0 until the
            // decode is done, and the scope keeps the live loop and the other loads out.
            nodeCount = 0;
            const int capacity = historydata::LoadCapacity(nodeCapacity, bytes.size());
            if (capacity != nodeCapacity) {
                nodes.reset();
                nodes = AllocateNodeArray(size_t(capacity));
                nodeCapacity = nodes ? capacity : 0;
                if (!nodes)
                    Dialogs::current().messageBox(QStringLiteral("申请内存错误，请退出程序!"), windowTitle(),
                                                  MsgIcon::Error);
            }
            const int count = decoder->Decode(nodes.get(), nodeCapacity, reinterpret_cast<const uint8_t *>(bytes.constData()),
                                              int(bytes.size()), maxDistance);
            nodeCount = count;
        }
        if (nodeCount > 0) {
            viewStart = 0;
            viewWidth = graph->GetViewNodes();
            FitDistanceTo(0, nodeCount);
            RedrawView();
            UpdateHisLogScroll();
        }
    } catch (const std::exception &) {
        Dialogs::current().messageBox(QStringLiteral("文件打开失败！"), windowTitle(), MsgIcon::Error);
        return;
    }
    if (nodeCount != 0) {
        showGraph = false;
        fileShown = true;
        UpdatePauseButton();
        ShowFileReadout();
    } else {
        Dialogs::current().messageBox(QStringLiteral("文件无数据！"), windowTitle(), MsgIcon::Warning);
    }
}

void TfrmKVX::btnLogPrevClick()
{
    if (zipEntryCount < 2 || zipEntryIndex == 0 || fileLoading)
        return;
    --zipEntryIndex;
    LoadZipEntry(zipEntryIndex);
}

void TfrmKVX::btnLogNextClick()
{
    if (zipEntryIndex + 1 >= zipEntryCount || fileLoading)
        return;
    ++zipEntryIndex;
    LoadZipEntry(zipEntryIndex);
}

void TfrmKVX::scrlbrHisLogChange()
{
    if (!hisLogScrollReady || fileLoading)
        return;
    const int position = scrlbrHisLog->value();
    if (position < nodeCount && position != viewStart) {
        viewStart = position;
        RedrawView();
    }
}
