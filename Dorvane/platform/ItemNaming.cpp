#include "platform/ItemNaming.h"

#include "platform/PathNames.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace {

const ItemNaming::RenameHooks *renameHooks = nullptr;

bool exists(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

int renameNoReplace(const QByteArray &from, const QByteArray &to)
{
#ifdef SYS_renameat2
    if (!renameHooks || !renameHooks->noReplaceUnsupported) {
        if (::syscall(SYS_renameat2, AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return 0;
        if (errno != EINVAL && errno != ENOSYS)
            return errno;
    }
#endif
    // The file system cannot promise it: claim the name exclusively first (a
    // hard link, or an empty folder or file of ours that the rename then
    // replaces), so a name taken meanwhile fails with EEXIST.
    if (exists(to))
        return EEXIST;
    if (renameHooks && renameHooks->beforeClaim)
        renameHooks->beforeClaim();
    struct stat st;
    if (::lstat(from.constData(), &st) != 0)
        return errno;
    if (S_ISDIR(st.st_mode)) {
        if (::mkdir(to.constData(), 0700) != 0)
            return errno;
        if (::rename(from.constData(), to.constData()) != 0) {
            const int error = errno;
            (void)::rmdir(to.constData()); // only while still our empty reservation
            return error;
        }
        return 0;
    }
    if (::link(from.constData(), to.constData()) == 0) {
        if (::unlink(from.constData()) != 0) {
            const int error = errno;
            (void)::unlink(to.constData()); // the second name of the same item
            return error;
        }
        return 0;
    }
    if (errno == EEXIST)
        return EEXIST;
    // No hard links here: reserve the name with an empty file.
    UniqueFd reservation(::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!reservation.valid())
        return errno;
    reservation.reset();
    if (::rename(from.constData(), to.constData()) != 0) {
        const int error = errno;
        (void)::unlink(to.constData());
        return error;
    }
    return 0;
}

bool nameIsTaken(const QString &path)
{
    // A link of any kind, dangling ones included, takes its name: a copy must
    // never be written through a link planted under the target name.
    struct stat st;
    if (::fstatat(AT_FDCWD, PathNames::toDisk(path).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    // Only "no such entry" frees a name; any other failure (no permission on the
    // folder, for instance) cannot be decided here, and the caller's exclusive
    // create reports the real error for the candidate returned.
    return false;
}

// A NUL would cut the path short in the system call and name another item.
std::optional<FileSystemError> unusablePath(const QString &path)
{
    if (!path.contains(QChar(0)))
        return std::nullopt;
    return FileSystemError::app(FileSystemError::InvalidPath,
                                QStringLiteral("The name \u201c%1\u201d holds a character that names cannot hold.")
                                    .arg(PathNames::fileName(path).replace(QChar(0), QChar(0xFFFD))));
}

// A listed name that was not valid UTF-8 (see PathNames): encoded back it
// names another item (or none), never the one that was listed.
std::optional<FileSystemError> unreadableName(const QString &path)
{
    if (!PathNames::holdsUndecodedBytes(path))
        return std::nullopt;
    return FileSystemError::app(FileSystemError::InvalidEncoding,
                                QStringLiteral("The name \u201c%1\u201d is not valid text and cannot be changed here.")
                                    .arg(PathNames::displayed(PathNames::fileName(path))));
}

} // namespace

namespace ItemNaming {

QString uniqueDestination(const QString &itemPath, const QString &folder)
{
    const QString name = PathNames::fileName(itemPath);
    const QString first = PathNames::appending(folder, name);
    if (!nameIsTaken(first))
        return first;
    const QString ext = PathNames::extension(name);
    const QString base = ext.isEmpty() ? name : PathNames::deletingExtension(name);
    for (quint64 n = 2;; ++n) {
        QString candidate = base + (n == 2 ? QStringLiteral(" copy") : QStringLiteral(" copy %1").arg(n));
        if (!ext.isEmpty())
            candidate += QLatin1Char('.') + ext;
        const QString path = PathNames::appending(folder, candidate);
        if (!nameIsTaken(path))
            return path;
    }
}

std::optional<FileSystemError> createFolder(const QString &path)
{
    if (std::optional<FileSystemError> unusable = unusablePath(path))
        return unusable;
    const QByteArray native = PathNames::toDisk(path);
    if (::mkdir(native.constData(), 0777) == 0)
        return std::nullopt;
    // ENOENT from mkdir means the folder it goes in is gone (moved or
    // removed by another program), not the new name.
    if (errno == ENOENT)
        return FileSystemError::fromErrno(ENOENT, PathNames::parentPath(path));
    return FileSystemError::fromErrno(errno, path);
}

std::optional<FileSystemError> renameItem(const QString &from, const QString &to)
{
    if (std::optional<FileSystemError> unusable = unusablePath(to))
        return unusable;
    if (std::optional<FileSystemError> unusable = unusablePath(from))
        return unusable;
    if (std::optional<FileSystemError> unreadable = unreadableName(from))
        return unreadable;
    const QByteArray target = PathNames::toDisk(to);
    if (exists(target))
        return FileSystemError::fromErrno(EEXIST, to);
    // A name taken or too long is the new name's fault; anything else is
    // about the item (gone, not ours to rename...).
    if (const int error = renameNoReplace(PathNames::toDisk(from), target))
        return FileSystemError::fromErrno(error, error == EEXIST || error == ENAMETOOLONG ? to : from);
    return std::nullopt;
}

void setRenameHooksForTesting(const RenameHooks *hooks)
{
    renameHooks = hooks;
}

int writableError(const QString &path)
{
    if (path.contains(QChar(0)))
        return ENOENT;
    return ::access(PathNames::toDisk(path).constData(), W_OK) == 0 ? 0 : errno;
}

} // namespace ItemNaming
