#include "platform/NameClaim.h"

#include "platform/FileTransfer.h"
#include "platform/ItemNaming.h"
#include "platform/PathNames.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Puts `from` at `to` without ever replacing what is there, also on file
// systems that refuse RENAME_NOREPLACE: there the name is first reserved
// exclusively (a link, an empty folder or an empty file of ours) and only our
// own reservation is replaced. Returns 0 or an errno (EEXIST: name taken).
int NameClaim::placeWithoutReplacing(const TransferItem &item, int fromFd, const char *from, bool isDirectory, int toFd,
                                     const char *to)
{
    return placeWithoutReplacing(fromFd, from, isDirectory, toFd, to,
                                 item.options->hooks && item.options->hooks->noReplaceUnsupported);
}

int NameClaim::placeWithoutReplacing(int fromFd, const char *from, bool isDirectory, int toFd, const char *to,
                                     bool noReplaceUnsupported)
{
    if (!noReplaceUnsupported) {
        if (::renameat2(fromFd, from, toFd, to, RENAME_NOREPLACE) == 0)
            return 0;
        if (errno != EINVAL)
            return errno;
    }
    if (isDirectory) {
        if (::mkdirat(toFd, to, 0700) != 0)
            return errno;
        if (::renameat(fromFd, from, toFd, to) != 0) {
            const int error = errno;
            (void)::unlinkat(toFd, to, AT_REMOVEDIR); // only if still our empty reservation
            return error;
        }
        return 0;
    }
    if (::linkat(fromFd, from, toFd, to, 0) == 0) {
        (void)::unlinkat(fromFd, from, 0);
        return 0;
    }
    if (errno == EEXIST || errno == EXDEV)
        return errno;
    return placeOverReservation(fromFd, from, toFd, to);
}

int NameClaim::placeOverReservation(int fromFd, const char *from, int toFd, const char *to)
{
    UniqueFd reservation(::openat(toFd, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!reservation.valid())
        return errno;
    reservation.reset();
    if (::renameat(fromFd, from, toFd, to) != 0) {
        const int error = errno;
        (void)::unlinkat(toFd, to, 0);
        return error;
    }
    return 0;
}

// Chooses the first free name and claims it with `place`; a name taken at the
// last moment moves on to the next free one. Returns 0 and the final path,
// or an errno.
int NameClaim::claimFreeName(const TransferItem &item, QString &finalPath,
                             const std::function<int(const QByteArray &name)> &place)
{
    QString lastTaken;
    for (int attempt = 0; attempt < 100000; ++attempt) {
        // The naming rule looks without following links (a dangling link
        // takes its name); the exclusive claim below is what guarantees.
        const QString candidate = ItemNaming::uniqueDestination(item.source, item.destinationFolder);
        if (candidate == lastTaken)
            return EEXIST; // the naming rule keeps offering a taken name
        if (item.options->hooks && item.options->hooks->beforeClaimName)
            item.options->hooks->beforeClaimName(candidate);
        const int error = place(PathNames::toDisk(PathNames::fileName(candidate)));
        if (error == 0) {
            finalPath = candidate;
            return 0;
        }
        if (error != EEXIST)
            return error;
        lastTaken = candidate;
    }
    return EEXIST;
}
