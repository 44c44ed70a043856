#pragma once

#include "platform/TransferItem.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Giving a finished copy or a moved item its real name: the first free name
// by ItemNaming's rule, claimed without ever replacing what is there.
class NameClaim
{
public:
    NameClaim() = delete;

    // Puts `from` at `to` without ever replacing what is there, also on file
    // systems that refuse RENAME_NOREPLACE. Returns 0 or an errno (EEXIST:
    // name taken).
    static int placeWithoutReplacing(const TransferItem &item, int fromFd, const char *from, bool isDirectory, int toFd,
                                     const char *to);
    // The same outside a transfer's item; `noReplaceUnsupported` behaves as
    // if the file system refused RENAME_NOREPLACE (a test's hook).
    static int placeWithoutReplacing(int fromFd, const char *from, bool isDirectory, int toFd, const char *to,
                                     bool noReplaceUnsupported = false);
    // Puts the file (not folder) `from` at `to` by reserving `to` with an
    // empty file of ours first and renaming over that reservation only:
    // for file systems that refuse RENAME_NOREPLACE. Returns 0 or an errno
    // (EEXIST: name taken).
    static int placeOverReservation(int fromFd, const char *from, int toFd, const char *to);

    // Chooses the first free name for the item in its destination folder and
    // claims it with `place` (given the name, returns 0 or an errno); a name
    // taken at the last moment moves on to the next free one. Returns 0 and
    // the final path, or an errno.
    static int claimFreeName(const TransferItem &item, QString &finalPath,
                             const std::function<int(const QByteArray &name)> &place);
};
