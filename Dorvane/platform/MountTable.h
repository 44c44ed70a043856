#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

// The mount points of this process's view of the system, read from the
// kernel's table (/proc/self/mountinfo) alone: nothing here asks a mounted
// file system, so one that does not answer cannot hold it up. What it says
// of a path goes by the path's name: a symbolic link on the way to an item
// may lead onto another file system than the one its name lies on.
class MountTable
{
public:
    // The table as it is now; "/" alone without /proc (a bare chroot).
    static MountTable current();
    // The table of a text in the format of /proc/self/mountinfo.
    static MountTable fromMountInfo(const QByteArray &mountInfo);

    // The mount point that `path` (absolute, in standard form) lies on by its
    // name: the longest mount point that is the path or a folder above it.
    QString mountPointOf(const QString &path) const;

    // A field of the table as it is on disk: blanks, tabs, new lines and
    // backslashes are escaped there as \ooo.
    static QByteArray unescapedField(const QByteArray &field);

    // Test seam: mount points that current() adds to the kernel's (an empty
    // list adds none).
    static void setAddedForTesting(const QStringList &mountPoints);

private:
    QSet<QString> m_mountPoints;
};
