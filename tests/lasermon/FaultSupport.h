// Helpers of the fault tests: what a load must leave in the node array, the state of a folder
// (names, sizes, modification times) to show that nothing was written or removed, and the
// bytes a ring of recording archives holds, read with the program's own archive reader.
#pragma once

#include "KVXDlg.h"
#include "StoreNodes.h"
#include "LaserNode.h"
#include "RecordNames.h"
#include "ZipArchive.h"

#include <QByteArray>
#include <QDirIterator>
#include <QFileInfo>
#include <QDateTime>
#include <QStringList>
#include <cstring>
#include <vector>

inline std::vector<LaserNode> DecodeWhole(const QByteArray &bytes)
{
    std::vector<LaserNode> nodes(size_t(bytes.size()) / 2 + 1);
    const int n = TLaserDecode().Decode(nodes.data(), int(nodes.size()),
                                        reinterpret_cast<const uint8_t *>(bytes.constData()), int(bytes.size()), 30000);
    nodes.resize(size_t(n));
    return nodes;
}

inline bool Holds(const TfrmKVX &w, const std::vector<LaserNode> &expected)
{
    // memcmp must not see the null data() of an empty vector, even for zero bytes.
    return w.nodes.count() == int(expected.size()) && StoreHoldsAt(w.nodes, 0, expected);
}

// Every file and folder under folder, with its size and modification time.
inline QStringList FolderState(const QString &folder)
{
    QStringList state;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        state << QStringLiteral("%1 %2 %3")
                     .arg(info.filePath())
                     .arg(info.size())
                     .arg(info.lastModified().toMSecsSinceEpoch());
    }
    state.sort();
    return state;
}

// The entries of a recording's ring in recording order (archive 0, 1, ... as far as they exist),
// read with the program's reader; names receives each "archive:entry" in that order. False,
// with why, when an archive cannot be opened or an entry read.
inline bool ReadRing(const QString &base, int zipCount, QByteArray &bytes, QStringList &names, QString &why)
{
    for (int j = 0; j < zipCount; ++j) {
        const QString path = recordnames::ArchivePath(base, j);
        if (!QFileInfo::exists(path))
            break;
        ZipReader archive(path);
        if (!archive.isOpen()) {
            why = path + QStringLiteral(": ") + archive.error();
            return false;
        }
        for (int i = 0; i < archive.count(); ++i) {
            const auto entry = archive.read(i);
            if (!entry) {
                why = path + QStringLiteral(": ") + archive.error();
                return false;
            }
            bytes += *entry;
            names << QFileInfo(path).fileName() + QLatin1Char(':') + archive.name(i);
        }
    }
    return true;
}
