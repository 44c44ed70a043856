#include "platform/Trash.h"

#include "platform/GObjectPtr.h"
#include "platform/MovingItems.h"
#include "platform/PathNames.h"
#include "platform/TransferTemporary.h"

#include <gio/gio.h>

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
        return TransferError{QStringLiteral("quillon"), int(TransferErrorCode::UnreadableName),
                             QStringLiteral("Could not move \u201C%1\u201D to the Trash: its name is not valid text.")
                                 .arg(PathNames::displayed(name))};
    }
    if (TransferTemporary::inProgress(PathNames::toDisk(name))) {
        // Its copy still writes into it and will rename it into place.
        return TransferError{QStringLiteral("quillon"), int(TransferErrorCode::InProgress),
                             QStringLiteral("Could not move \u201C%1\u201D to the Trash: it is a copy that another "
                                            "operation is still making.")
                                 .arg(name)};
    }
    struct stat st;
    if (::lstat(PathNames::toDisk(path).constData(), &st) == 0 && MovingItems::isMoving(st.st_dev, st.st_ino)) {
        // Its move removes the original once the copy stands; trashed now,
        // the move would find it gone.
        return TransferError{QStringLiteral("quillon"), int(TransferErrorCode::BeingMoved),
                             QStringLiteral("\u201C%1\u201D is being moved by another operation.")
                                 .arg(PathNames::displayed(name))};
    }
    const GObjectPtr<GFile> file(g_file_new_for_path(PathNames::toDisk(path).constData()));
    GError *raw = nullptr;
    const bool trashed = g_file_trash(file.get(), nullptr, &raw);
    const GErrorPtr error(raw);
    if (trashed)
        return std::nullopt;
    return TransferError{QStringLiteral("gio"), error ? error->code : 0,
                         error ? QString::fromUtf8(error->message) : QStringLiteral("Could not move to the Trash.")};
}
