/*
 * Collects the mount point paths named in mountinfo text into a set of standardized paths that
 * always holds "/", and answers which of them a path lies on by walking its name upward. current()
 * adds the paths set for testing under a mutex.
 */
#include "platform/MountTable.h"

#include "platform/PathNames.h"

#include <QFile>

#include <mutex>

namespace {

// Guards addedForTesting between setAddedForTesting() and current(), which may run on different
// threads.
std::mutex addedMutex;
QStringList addedForTesting;

} // namespace

MountTable MountTable::current()
{
    // /proc is answered by the kernel from memory; reading it never waits on a mount.
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    // If the file cannot be opened, the empty text yields a table holding only "/".
    MountTable table = fromMountInfo(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    const std::lock_guard lock(addedMutex);
    for (const QString &path : std::as_const(addedForTesting))
        table.m_mountPoints.insert(PathNames::standardized(path));
    return table;
}

MountTable MountTable::fromMountInfo(const QByteArray &mountInfo)
{
    MountTable table;
    table.m_mountPoints.insert(QStringLiteral("/"));
    for (const QByteArray &line : mountInfo.split('\n')) {
        // id parent major:minor root mount-point options ...
        const QList<QByteArray> fields = line.split(' ');
        // Skips short lines, including the empty piece after the final newline.
        if (fields.size() < 5)
            continue;
        // The fifth field is the mount point; its octal escapes are undone before the bytes are
        // decoded as a name.
        const QString path = PathNames::fromDisk(unescapedField(fields[4]));
        if (path.startsWith(QLatin1Char('/')))
            table.m_mountPoints.insert(PathNames::standardized(path));
    }
    return table;
}

QString MountTable::mountPointOf(const QString &path) const
{
    QString folder = PathNames::standardized(path);
    // With mount points {"/", "/home"}, "/home/u/x" goes to "/home/u" and then to "/home", which
    // is returned; "/usr" would be cut to "/", end the loop and return "/".
    while (folder.size() > 1) {
        if (m_mountPoints.contains(folder))
            return folder;
        const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            break;
        folder.truncate(slash > 0 ? slash : 1);
    }
    return QStringLiteral("/");
}

void MountTable::setAddedForTesting(const QStringList &mountPoints)
{
    const std::lock_guard lock(addedMutex);
    addedForTesting = mountPoints;
}

QByteArray MountTable::unescapedField(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        // Only a backslash followed by three octal digits with a value under 256 is decoded, e.g.
        // "a\040b" becomes "a b"; any other backslash is copied as it is.
        if (c == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = false;
            const int value = digits.toInt(&ok, 8);
            if (ok && digits.size() == 3 && value < 256) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}
