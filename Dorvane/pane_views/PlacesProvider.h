#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The entries of a pane's places menu: the home folder, the user's Desktop,
// Documents and Downloads folders, then the mounted volumes. Nothing here
// touches a mount: the volumes come from the kernel's mount table
// (/proc/self/mountinfo) alone, never from statfs, so a network mount that
// does not answer cannot hold up the menu.
class PlacesProvider
{
public:
    struct Place {
        QString title;
        QString path;
        QString help;
        bool operator==(const Place &) const = default;
    };

    // Home, Desktop, Documents and Downloads, in that order. Nothing checks
    // that they exist.
    static QList<Place> folders();
    // One entry per mounted volume in the mount table's order, pseudo file
    // systems (proc, sysfs, cgroups, devices and the like) left out. The root
    // file system is always listed, first when the table lacks it.
    static QList<Place> volumes();
    // The volumes of a mount table's text (the format of /proc/self/mountinfo).
    static QList<Place> volumesFromMountInfo(const QByteArray &mountInfo);
    // The title of a volume: the last component of its path ("/" for "/").
    static QString volumeTitle(const QString &path);
};
