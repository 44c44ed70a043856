#include "platform/Trash.h"

#include "platform/GObjectPtr.h"
#include "platform/MovingItems.h"
#include "platform/PathNames.h"
#include "platform/TransferFailure.h"
#include "platform/TransferTemporary.h"

#include <gio/gio.h>

#include <fcntl.h>
#include <sys/stat.h>

std::optional<TransferError> Trash::moveToTrash(const QString &path)
{
    const QString name = path.section(QLatin1Char('/'), -1);
    if (!path.startsWith(QLatin1Char('/')) || name.isEmpty()) {
        return TransferError{QStringLiteral("quillon"), int(TransferErrorCode::NotAbsolute),
                             QStringLiteral(
                                 "Could not move \u201C%1\u201D to the Trash: the location is not an absolute path.")
                                 .arg(path)};
    }
    if (path.contains(QChar(0))) {
        // Cut short at the NUL, the path would name another item.
        return TransferError{QStringLiteral("quillon"), int(TransferErrorCode::NulInPath),
                             QStringLiteral(
                                 "Could not move \u201C%1\u201D to the Trash: the location holds a character "
                                 "that names cannot hold.")
                                 .arg(QString(name).replace(QChar(0), QChar::ReplacementCharacter))};
    }
    if (PathNames::holdsUndecodedBytes(path)) {
        // Encoded back, the path would name a look-alike (or nothing).
        const QString text = PathNames::holdsUndecodedBytes(name)
            ? QStringLiteral("Could not move \u201C%1\u201D to the Trash: its name is not valid text.")
                  .arg(PathNames::displayed(name))
            : QStringLiteral("Could not move \u201C%1\u201D to the Trash: the name of a folder that holds it "
                             "(\u201C%2\u201D) is not valid text.")
                  .arg(PathNames::displayed(name), PathNames::displayed(PathNames::parentPath(path)));
        return TransferError{QStringLiteral("quillon"), int(TransferErrorCode::UnreadableName), text};
    }
    if (TransferTemporary::inProgress(AT_FDCWD, PathNames::toDisk(path).constData())) {
        // Its copy still writes into it and will rename it into place.
        return TransferError{QStringLiteral("quillon"), int(TransferErrorCode::InProgress),
                             QStringLiteral("Could not move \u201C%1\u201D to the Trash: it is a copy that another "
                                            "operation is still making.")
                                 .arg(name)};
    }
    struct stat st;
    if (::lstat(PathNames::toDisk(path).constData(), &st) == 0) {
        // Its move removes the original once the copy stands; trashed now
        // (or with a folder that holds it, or in part), the move would find
        // it gone.
        if (const auto meeting = MovingItems::meetsMove(PathNames::toDisk(path), st);
            meeting != MovingItems::Meeting::None) {
            return TransferError{QStringLiteral("quillon"), int(TransferErrorCode::BeingMoved),
                                 TransferFailure::beingMovedText(name, meeting)};
        }
    }
    const GObjectPtr<GFile> file(g_file_new_for_path(PathNames::toDisk(path).constData()));
    GError *raw = nullptr;
    const bool trashed = g_file_trash(file.get(), nullptr, &raw);
    const GErrorPtr error(raw);
    if (trashed)
        return std::nullopt;
    // Which item, and why: GIO's own text says neither which item nor, for a
    // file system without a Trash ("Trashing on system internal mounts is
    // not supported"), what that means to the user.
    const QString shown = PathNames::displayed(name);
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED)) {
        return TransferError{QStringLiteral("gio"), error->code,
                             QStringLiteral("Could not move \u201C%1\u201D to the Trash: the file system it is on has "
                                            "no Trash. It was left where it is.")
                                 .arg(shown)};
    }
    QString why = error ? QString::fromUtf8(error->message) : QString();
    while (why.endsWith(QLatin1Char('.')))
        why.chop(1);
    return TransferError{QStringLiteral("gio"), error ? error->code : 0,
                         why.isEmpty()
                             ? QStringLiteral("Could not move \u201C%1\u201D to the Trash.").arg(shown)
                             : QStringLiteral("Could not move \u201C%1\u201D to the Trash: %2.").arg(shown, why)};
}
