// Names of the files a recording consists of.
#include "RecordNames.h"

#include <QFileInfo>
#include <algorithm>

namespace recordnames {

namespace {

QString Numbered(int n)
{
    return QString::asprintf(".%03d", n);
}

// Index of the extension's dot in path, or -1 when the file name has none.
int ExtensionDot(const QString &path)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const int slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return dot > slash ? dot : -1;
}

} // namespace

QString RemoveExtension(const QString &path)
{
    const int dot = ExtensionDot(path);
    return dot < 0 ? path : path.left(dot);
}

QString ChangeExtension(const QString &path, const QString &ext)
{
    return RemoveExtension(path) + ext;
}

QString SegmentPath(const QString &base, int k)
{
    return base + Numbered(k);
}

QString ArchivePath(const QString &base, int j)
{
    return j == 0 ? base + QStringLiteral(".Zip") : base + Numbered(j) + QStringLiteral(".Zip");
}

QString FreeName(const QString &path, const QString &mark)
{
    for (int n = 1;; ++n) {
        const QString candidate = path + mark + (n > 1 ? QString::number(n) : QString());
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

} // namespace recordnames
