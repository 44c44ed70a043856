#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <sys/types.h>

// The hidden names a copy is built under until it is complete:
// ".quillon-partial-<pid>-<tag>-<random>", where the tag tells this system's
// processes from those of another machine sharing the folder or of another
// PID namespace. Lets the leftovers of a killed copy be recognised and
// removed, never those of a copy still running.
class TransferTemporary
{
public:
    TransferTemporary() = delete;

    // The start of every temporary's name.
    static QString prefix();
    // The start of the names of the temporaries of process `pid` on this system.
    static QByteArray prefixOf(qint64 pid);
    // A fresh name for a temporary of this process.
    static QByteArray randomName();
    // The process that made the temporary `name` when it is one of ours on
    // this system, or 0.
    static pid_t ownerOf(QByteArrayView name);
    // Whether `name` is a temporary's, of whichever process or system, under
    // way or left by a copy that was killed. A walk never takes one along.
    static bool isTemporary(QByteArrayView name);
    // Whether `name` is the temporary of a copy that may still be under way:
    // one of a running process of this system (this one included) or of
    // another system, which cannot be asked. Only the leftovers of ended
    // processes of this system are not. Another operation never copies,
    // moves or removes such an entry: its owner is still filling it and
    // will rename it into place.
    static bool inProgress(QByteArrayView name);
    // The same for the entry at `path` (relative to `folderFd`, or absolute),
    // which can also be looked at: a process that started after the
    // temporary was made only took the number of the one that made it, which
    // has ended, so the temporary is a leftover.
    static bool inProgress(int folderFd, const char *path);
    // Removes from `folder` the temporaries of ended processes of this
    // system and of our user; returns how many were removed.
    static int removeLeftovers(const QString &folder);
};
