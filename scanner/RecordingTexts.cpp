// The recording's texts in Chinese and English, one row per text.
#include "RecordingTexts.h"

namespace recordingtexts {

namespace {

struct Row {
    Text text;
    const char *chinese;
    const char *english;
};

// Chinese as the window shows it (" 已经存在！" is the design's own text for a ring in use).
const Row kRows[] = {
    {Text::RingFileExists, "%1 已经存在！", "%1 exists already: recording not started"},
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
    {Text::QueueFull, "磁盘写入跟不上接收：记录队列已满（%1 字节），有数据没有记录",
     "the disk cannot keep up: the recording queue is full (%1 bytes), data not recorded"},
};

} // namespace

QString Form(Language language, Text text)
{
    for (const Row &row : kRows) {
        if (row.text == text)
            return QString::fromUtf8(language == Language::Chinese ? row.chinese : row.english);
    }
    return QString();
}

} // namespace recordingtexts
