// Loading recordings back for review: the open button, browsing an archive entry by entry, a
// raw stream file, the decode of a loaded file into the node array (with the progress window),
// and the history scroll bar.
#include "KVXDlg.h"

#include "Dialogs.h"
#include "LaserGraph.h"
#include "RecordNames.h"
#include "RecordingLoad.h"
#include "RecordingPreload.h"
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
    if (!nodes.allocated()) {
        Dialogs::current().messageBox(QStringLiteral("内存申请失败，请重新启动电脑再试一试！"), windowTitle(),
                                      MsgIcon::Error);
        return;
    }
    const QString folder = laserPath.isEmpty() ? QString() : QFileInfo(laserPath).absolutePath();
    const auto chosen = Dialogs::current().openFile(
        QString(), QStringLiteral("激光压缩数据文件 (*.Zip);;激光数据文件 (*.000)"), folder);
    if (chosen)
        OpenRecording(*chosen);
}

// A load that fails leaves everything as it was: the view, panel 4, the entry buttons and
// laserPath change only once the file's nodes are in the array.
bool TfrmKVX::OpenRecording(const QString &path)
{
    if (fileLoading)
        return false;
    const QString full = QFileInfo(path).absoluteFilePath();
    // The file given at start has been read and decoded while the window was shown.
    if (std::unique_ptr<RecordingPreload> preload = std::move(startPreload); preload && preload->path() == full
                                                                              && preload->maxDistance() == maxDistance) {
        if (std::optional<RecordingPreload::Result> loaded = preload->take()) {
            ShowLoadedNodes(std::move(loaded->nodes), loaded->time, true);
            if (IsArchiveName(full)) {
                damagedEntries.clear();
                ShowArchiveEntry(full, 0, loaded->entryCount, loaded->entryName);
            } else {
                ShowRawFile(full);
            }
            return true;
        }
    }
    if (IsArchiveName(full))
        return LoadArchiveEntry(full, 0, true);
    if (!LoadRawFile(full, true))
        return false;
    ShowRawFile(full);
    return true;
}

void TfrmKVX::ShowRawFile(const QString &path)
{
    laserPath = path;
    btnLogNext->setEnabled(false);
    btnLogPrev->setEnabled(false);
    zipEntryCount = 0;
    SetFilePanel(laserPath);
}

void TfrmKVX::ShowArchiveEntry(const QString &path, int index, int count, const QString &name, const QStringList &skipped)
{
    laserPath = path;
    zipEntryCount = count;
    zipEntryIndex = index;
    QString text = QStringLiteral("%1 , %2/%3:%4").arg(path, QString::number(index), QString::number(zipEntryCount), name);
    // The entries stepped over come first, by number: a long path would push them out of the panel.
    if (!skipped.isEmpty())
        text = QStringLiteral("（已跳过损坏的条目 %1）").arg(skipped.join(QStringLiteral("、"))) + text;
    SetFilePanel(text);
    UpdateEntryButtons();
}

// A step button is enabled while there is an entry in its direction not known to be damaged.
void TfrmKVX::UpdateEntryButtons()
{
    bool before = false;
    bool after = false;
    for (int i = 0; i < zipEntryCount; ++i) {
        if (i == zipEntryIndex || damagedEntries.count(i))
            continue;
        (i < zipEntryIndex ? before : after) = true;
    }
    btnLogNext->setEnabled(after);
    btnLogPrev->setEnabled(before);
}

bool TfrmKVX::LoadZipEntry(int index)
{
    return LoadArchiveEntry(laserPath, index, false, 1, damagedEntries);
}

bool TfrmKVX::LoadArchiveEntry(const QString &path, int index, bool fitTime, int step, std::set<int> damaged)
{
    using recordingload::Outcome;
    if (fileLoading)
        return false;
    if (!QFileInfo::exists(path)) {
        Dialogs::current().messageBox(QStringLiteral("文件不存在！"), windowTitle(), MsgIcon::Error);
        return false;
    }
    // The entry is decoded into a store of its own, which replaces the shown one only when it
    // holds nodes: a file without data leaves the picture, the counts and the readout as they were.
    NodeStore loaded;
    bool found = false;
    std::optional<segmenttime::SegmentTime> time;
    QString name;
    QString failure;
    QStringList skipped;
    int count = 0;
    {
        // Read-only, and the entry goes to memory: nothing in the archive's folder is touched.
        ZipReader archive(path);
        if (!archive.isOpen()) {
            Dialogs::current().messageBox(QStringLiteral("无法打开压缩文件（不是ZIP文件或已损坏）：\n%1\n%2")
                                              .arg(QDir::toNativeSeparators(path), archive.error()),
                                          windowTitle(), MsgIcon::Error);
            return false;
        }
        count = archive.count();
        if (index >= count) {
            Dialogs::current().messageBox(QStringLiteral("压缩文件中没有数据：\n%1").arg(QDir::toNativeSeparators(path)),
                                          windowTitle(), MsgIcon::Warning);
            return false;
        }
        // Entries are read as they are met, the first readable one in the step's direction shown.
        try {
            LoadScope scope(fileLoading, *decoder, frmFileProcess.get());
            for (; index >= 0 && index < count; index += step) {
                name = archive.name(index);
                time = archive.time(index);
                if (!damaged.count(index)) {
                    const Outcome outcome = recordingload::DecodeEntry(archive, index, *decoder, maxDistance, nodes.capacity(),
                                                                       time, recordingload::Decoding::OnReadingThread, loaded);
                    if (outcome == Outcome::NoStore) {
                        Dialogs::current().messageBox(QStringLiteral("申请内存错误，请退出程序!"), windowTitle(), MsgIcon::Error);
                        return false;
                    }
                    found = outcome == Outcome::Ok;
                    if (found)
                        break;
                    damaged.insert(index);
                    failure = QStringLiteral("压缩文件中的数据已损坏：\n%1 : %2\n%3").arg(path, name, archive.error());
                }
                skipped.append(QString::number(index));
            }
        } catch (const std::bad_alloc &) {
            failure = QStringLiteral("申请内存失败，不能打开文件！");
        } catch (const std::exception &) {
            Dialogs::current().messageBox(QStringLiteral("文件打开失败！"), windowTitle(), MsgIcon::Error);
            return false;
        }
    }
    if (!found) {
        if (path == laserPath && zipEntryCount > 0) {
            damagedEntries = damaged; // stepping: the button of a direction with nothing readable goes off
            UpdateEntryButtons();
        }
        if (failure.isEmpty())
            failure = QStringLiteral("压缩文件中的数据已损坏：\n%1 : 条目 %2").arg(path, skipped.join(QStringLiteral("、")));
        Dialogs::current().messageBox(failure, windowTitle(), MsgIcon::Error);
        return false;
    }
    if (!ShowDecodedNodes(std::move(loaded), time, fitTime))
        return false;
    damagedEntries = damaged;
    ShowArchiveEntry(path, index, count, name, skipped);
    return true;
}

void TfrmKVX::LoadDataFile(const QString &FileName)
{
    LoadRawFile(FileName, false);
}

bool TfrmKVX::LoadRawFile(const QString &FileName, bool fitTime)
{
    using recordingload::Outcome;
    if (fileLoading)
        return false;
    const std::optional<segmenttime::SegmentTime> time = segmenttime::ReadSideFile(segmenttime::SidePath(FileName));
    NodeStore loaded;
    const QString noMemory = QStringLiteral("申请内存失败，不能打开文件！");
    const QString unreadable = QStringLiteral("文件打开失败！");
    QString failure;
    try {
        LoadScope scope(fileLoading, *decoder, frmFileProcess.get());
        switch (recordingload::DecodeRawFile(FileName, *decoder, maxDistance, nodes.capacity(), time,
                                             recordingload::Decoding::OnReadingThread, loaded)) {
        case Outcome::Ok: break;
        case Outcome::Missing: failure = QStringLiteral("文件不存在！"); break;
        case Outcome::TooLarge: failure = noMemory; break;
        case Outcome::NoStore: failure = QStringLiteral("申请内存错误，请退出程序!"); break;
        case Outcome::Unreadable: failure = unreadable; break;
        }
    } catch (const std::bad_alloc &) {
        failure = noMemory;
    } catch (const std::exception &) {
        failure = unreadable;
    }
    if (failure.isEmpty())
        return ShowDecodedNodes(std::move(loaded), time, fitTime);
    Dialogs::current().messageBox(failure, windowTitle(), MsgIcon::Error);
    return false;
}

bool TfrmKVX::ShowDecodedNodes(NodeStore loaded, const std::optional<segmenttime::SegmentTime> &time, bool fitTime)
{
    if (loaded.count() == 0) {
        Dialogs::current().messageBox(QStringLiteral("文件无数据！"), windowTitle(), MsgIcon::Warning);
        return false;
    }
    ShowLoadedNodes(std::move(loaded), time, fitTime);
    return true;
}

void TfrmKVX::ShowLoadedNodes(NodeStore loaded, const std::optional<segmenttime::SegmentTime> &time, bool fitTime)
{
    nodes = std::move(loaded);
    fileTime = FileTime::Of(time, nodes.times(), baudRate);
    showGraph = false;
    fileShown = true;
    viewStart = 0;
    if (fitTime)
        FitTimeSpan();
    viewWidth = graph->GetViewNodes();
    FitDistanceTo(0, nodes.count());
    RedrawView();
    UpdatePauseButton(); // also sets the scroll bar up for the file
    ShowFileReadout();
}

void TfrmKVX::btnLogPrevClick()
{
    if (zipEntryCount < 2 || zipEntryIndex == 0 || fileLoading)
        return;
    LoadArchiveEntry(laserPath, zipEntryIndex - 1, false, -1, damagedEntries);
}

void TfrmKVX::btnLogNextClick()
{
    if (zipEntryIndex + 1 >= zipEntryCount || fileLoading)
        return;
    LoadArchiveEntry(laserPath, zipEntryIndex + 1, false, 1, damagedEntries);
}

void TfrmKVX::scrlbrHisLogChange()
{
    if (!hisLogScrollReady || fileLoading)
        return;
    const int position = scrlbrHisLog->value();
    if (position < nodes.count() && position != viewStart) {
        viewStart = position;
        RedrawView();
    }
}
