/*
 * Builds FileSystemError values for the interface: an errno becomes a fixed sentence naming the
 * item by the displayed form of its last path component, with the system's own error text for
 * codes not listed. An application code instead keeps the description its caller wrote. The domain
 * decides how `code` is read, so permission checks look only at errno values.
 */
#include "platform/FileSystemError.h"

#include "platform/PathNames.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>

namespace {

QString describe(int code, const QString &name)
{
    // Codes with the same meaning to the user share one sentence: EACCES and EPERM both become the
    // permission text, and EMFILE and ENFILE (process and system limits) both become the
    // open-files text.
    switch (code) {
    case EACCES:
    case EPERM:
        return QStringLiteral("You don't have permission to access “%1”.").arg(name);
    case ENOENT:
        return QStringLiteral("“%1” doesn't exist.").arg(name);
    case ENOTDIR:
        return QStringLiteral("“%1” is not a folder.").arg(name);
    case EISDIR:
        return QStringLiteral("“%1” is a folder.").arg(name);
    case ELOOP:
        return QStringLiteral("“%1” could not be opened: too many levels of symbolic links.").arg(name);
    case ENAMETOOLONG:
        return QStringLiteral("The name or path of “%1” is too long.").arg(name);
    case EEXIST:
        return QStringLiteral("An item named “%1” already exists.").arg(name);
    case ENOTEMPTY:
        return QStringLiteral("The folder “%1” is not empty.").arg(name);
    case ENOSPC:
        return QStringLiteral("There is not enough space on the disk for “%1”.").arg(name);
    case EDQUOT:
        return QStringLiteral("The disk quota is exceeded for “%1”.").arg(name);
    case EROFS:
        return QStringLiteral("“%1” is on a read-only file system.").arg(name);
    case EXDEV:
        return QStringLiteral("“%1” is on another file system.").arg(name);
    case EBUSY:
        return QStringLiteral("“%1” is busy.").arg(name);
    case EIO:
        return QStringLiteral("An input/output error occurred with “%1”.").arg(name);
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Too many files are open to read “%1”.").arg(name);
    case ENOMEM:
        return QStringLiteral("There is not enough memory to read “%1”.").arg(name);
    default: {
        char buffer[256];
        // GNU strerror_r returns the text (maybe not in `buffer`).
        const char *text = strerror_r(code, buffer, sizeof buffer);
        return QStringLiteral("“%1”: %2.").arg(name, QString::fromLocal8Bit(text));
    }
    }
}

} // namespace

bool FileSystemError::isPermissionError() const
{
    // The domain test matters: AppCode InvalidPath is 1, the same number as EPERM on Linux, and
    // without it an invalid path would count as a permission error.
    return domain == Domain::Posix && (code == EACCES || code == EPERM);
}

FileSystemError FileSystemError::fromErrno(int code, const QString &path)
{
    QString name = PathNames::displayed(PathNames::fileName(path));
    // When the last component comes back empty, the whole path is shown instead, so the sentence
    // never names an empty item.
    if (name.isEmpty())
        name = PathNames::displayed(path);
    return {Domain::Posix, code, describe(code, name)};
}

FileSystemError FileSystemError::app(AppCode code, const QString &description)
{
    // The caller's description is used as given; nothing here words it or adds the item's name.
    return {Domain::App, int(code), description};
}
