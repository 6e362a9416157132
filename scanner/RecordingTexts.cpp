// The recording's texts in Chinese and English, one row per text.
#include "RecordingTexts.h"

namespace recordingtexts {

namespace {

// One text in both languages. The placeholders %1, %2, ... mean the same in each form, so the
// caller's arg() calls fill either language alike.
struct Row {
    // The key Form looks up. Every Text of the enum has a row; if one Text had two rows, the first
    // would win.
    Text text;
    // Read by Form as UTF-8, so the Chinese literals must reach the program as UTF-8 bytes.
    const char *chinese;
    const char *english;
};

// Chinese as the window shows it (" 已经存在！" is the design's own text for a ring in use).
const Row kRows[] = {
    {Text::RingFileExists, "%1 已经存在！", "%1 exists already: recording not started"},
    {Text::RingNameIsArchive, "%1 会被当作记录 %2 的压缩文件（%3 已存在），记录未开始。请换一个名字。",
     "%1 would be taken for an archive of the ring %2 (%3 exists): recording not started; choose another name"},
    {Text::FolderMissing, "文件夹 %1 不存在，记录未开始。", "folder %1 does not exist: recording not started"},
    {Text::FolderNotWritable, "文件夹 %1 不能写入（%2），记录未开始。",
     "folder %1 cannot be written (%2): recording not started"},
    {Text::NameTooLong, "文件名太长：记录会用到 %1（%2 字节，本文件系统最多 %3 字节），记录未开始。",
     "name too long: the recording would make %1 (%2 bytes; this file system allows %3): recording not started"},
    {Text::PathTooLong, "路径太长：记录会用到 %1（%2 字节，最多 %3 字节），记录未开始。",
     "path too long: the recording would make %1 (%2 bytes; the limit is %3): recording not started"},
    {Text::SegmentNotCreated, "%1 无法创建，数据未保存（%2）", "cannot create %1, data not stored (%2)"},
    {Text::SegmentNotWritten, "%1 写入失败，数据未保存（%2）", "cannot write %1, data not stored (%2)"},
    {Text::SegmentRemoved, "%1 在写入时被删除，其中 %2 字节未保存", "%1 was deleted while being written: %2 bytes not stored"},
    {Text::SegmentNotArchived, "%1 未能存入 %2，已保留在磁盘上：%3（%4）", "%1 could not be added to %2, kept on disk as %3 (%4)"},
    {Text::SegmentNameTaken, "%1 已被占用，该段数据写入 %2", "%1 is taken by another file: this segment is written to %2"},
    {Text::SegmentTimeNotSaved, "%1 无法写入：该段数据的时间未保存", "cannot write %1: the time of this segment is not kept"},
    {Text::QueueFull, "磁盘写入跟不上接收：记录队列已满（%1 字节），有数据没有记录",
     "the disk cannot keep up: the recording queue is full (%1 bytes), data not recorded"},
    {Text::ListSeparator, "，", ", "},

    {Text::ArchiveInUse, "%1 正由另一个记录使用（%2）", "%1 is in use by another recording (%2)"},
    {Text::ArchiveInUseBy, "%1 正由另一个记录使用（进程 %2，%3）", "%1 is in use by another recording (process %2, %3)"},
    {Text::RingRefused, "%1，不能在此开始记录。", "%1: recording not started"},
    {Text::RingLockNotCreated, "%1 无法创建（%2），不能在此开始记录。", "cannot create %1 (%2): recording not started"},
    {Text::ArchiveLockNotCreated, "%1 无法创建", "cannot create %1"},
    {Text::RingTaken, "%1，记录已在此停止；之前的数据都已保存。",
     "%1: the recording stops here; everything recorded before is stored"},

    {Text::SegmentKeptAtStop, "最后一段数据已保留在磁盘上：%1", "The last segment is kept on disk as %1."},
    {Text::NotRingsFile, "%1 不是本记录的文件（没有本记录的标识）", "%1 is not this recording's file (it does not carry its ring's identity)"},
    {Text::RingFilesGone, "本记录的 %1 已被删除或替换（文件夹被删除？）：其中已记录的 %2 字节未保存",
     "%1 of this recording was removed or replaced (its folder removed?): the %2 bytes recorded in what went are not stored"},
    {Text::JournalLeftAsItIs,
     "%1 %2，无法判断 %3 的上次添加进行到哪一步：两个文件都未改动，也没有删除任何文件。"
     "请保留这两个文件，用 unzip -t 检查 %3；确认压缩文件完好后再将 %1 移走。",
     "%1 %2: how far the last add to %3 went cannot be told; neither file was changed and nothing was "
     "deleted. Keep both files and check %3 with unzip -t; once the archive is sound, move %1 away."},
    {Text::JournalDamaged, "已损坏（%1）", "is damaged (%1)"},
    {Text::JournalForOtherArchive, "所记录的不是现在的压缩文件（压缩文件已被替换，或日志是从别处复制或移来的）",
     "was not written for the archive there now (the archive was replaced, or the journal was copied or moved "
     "from elsewhere)"},
    {Text::NotAJournal, "%1 不是记录程序的日志文件（%2），已原样保留，%3 未改动。若不需要此文件，请将其移走。",
     "%1 is not a recording's journal (%2): it is left as it is and %3 was not changed. Move the file away "
     "if it is not needed."},
    {Text::JournalEmpty, "空文件", "an empty file"},
    {Text::JournalForeign, "内容不是记录日志", "its content is not a journal's"},
    {Text::JournalChecksumWrong, "校验和不符", "its checksum does not match"},
    {Text::JournalIncomplete, "内容不完整", "its content is incomplete"},
    {Text::JournalOlder, "由较早的版本写成，不能证明压缩文件现在的状态", "was written by an earlier version and cannot prove the archive's state"},
    {Text::AddCompleteJournalStays, "%1 的上次添加已完成，但 %2 无法删除。",
     "the last add to %1 was complete, but %2 cannot be removed"},
    {Text::AddComplete, "%1 的上次添加已完成（%2 已完整存入），已删除多余的日志和段文件。",
     "the last add to %1 was complete (%2 is stored whole); the journal and segment file left over were removed"},
    {Text::UndoFailed, "%1 的上次添加未完成，恢复失败：%2", "the last add to %1 was cut short, and undoing it failed: %2"},
    {Text::AddUndone, "%1 的上次添加未完成，已恢复到最后一次完整的状态。%2",
     "the last add to %1 was cut short; the archive is back in its last complete state. %2"},
    {Text::UndoneSegmentGone, "段文件 %1 已不存在。", "The segment file %1 is gone."},
    {Text::UndoneSegmentDiffers, "%1 与日志所记录的内容不同，未存入，已保留在磁盘上：%2",
     "%1 differs from what the journal records: not added, kept on disk as %2."},
    {Text::UndoneSegmentAdded, "%1 已重新存入（%2）。", "%1 was added again (%2)."},
    {Text::UndoneSegmentNotAdded, "%1 未能存入（%2），已保留在磁盘上：%3", "%1 could not be added (%2), kept on disk as %3."},
    {Text::LeftSegmentStored, "上次记录中断时留下的 %1 已存入 %2。",
     "%1, left by a recording that was cut short, was stored in %2"},
    {Text::LeftSegmentsKept, "上次记录中断时留下的段文件无法确定所属的压缩文件，已保留在磁盘上：%1",
     "segment files left by a recording that was cut short belong to no archive that can be told; kept on disk: %1"},

    {Text::ArchiveAddUnderWay, "记录程序正在向此压缩文件添加数据（%1），请在添加完成后再读",
     "a recording is adding to this archive now (%1); read it again once that add is done"},
    {Text::ArchiveAddCutShort,
     "上次向此压缩文件添加数据时被中断（留有 %1）；在该文件夹中开始下一次记录时会将其恢复到该次添加之前的完整状态",
     "an add to this archive was cut short (%1 is left beside it); the next recording started in this folder puts "
     "the archive back as it was before that add"},
    {Text::ArchiveAddNotUndoable,
     "上次向此压缩文件添加数据时被中断，但 %1 无法用于恢复（%2）；请用 unzip -t 检查该压缩文件",
     "an add to this archive was cut short, but %1 cannot put it back (%2); check the archive with unzip -t"},
};

} // namespace

// Finds the text's row by a linear scan of the table. Example: Form(Language::English,
// Text::RingFileExists).arg(path) gives "<path> exists already: recording not started". arg()
// fills the lowest-numbered placeholder first and replaces every occurrence of it. So callers pass
// values in %1, %2, %3 order wherever the sentence puts them, and JournalLeftAsItIs, which names
// %1 and %3 twice, still takes only three arg() calls.
QString Form(Language language, Text text)
{
    // Texts nest. JournalLeftAsItIs takes as %2 a finished JournalDamaged text, itself filled with
    // a reason such as JournalChecksumWrong, giving "is damaged (its checksum does not match)".
    // AddUndone takes one of the four Undone texts as %2, and LeftSegmentsKept joins its files
    // with ListSeparator.
    for (const Row &row : kRows) {
        // Chinese picks the first form; English, the only other Language, picks the second.
        if (row.text == text)
            return QString::fromUtf8(language == Language::Chinese ? row.chinese : row.english);
    }
    // Reached only for a Text without a row; the caller then gets an empty text with nothing to
    // fill in.
    return QString();
}

} // namespace recordingtexts
