#include "platform/TransferFailure.h"

#include "platform/PathNames.h"
#include "platform/TransferTemporary.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>

namespace {

QString quoted(const QString &name)
{
    return QStringLiteral("\u201C%1\u201D").arg(PathNames::displayed(name));
}

QString verbOf(const TransferItem &item)
{
    return item.verb == TransferVerb::Copy ? QStringLiteral("copy") : QStringLiteral("move");
}

} // namespace

TransferError TransferFailure::posix(const TransferItem &item, int code, const std::string &inside)
{
    QString text = QStringLiteral("Could not %1 %2: %3").arg(verbOf(item), quoted(item.name), errnoText(code));
    if (!inside.empty())
        text += QStringLiteral(" (at %1)").arg(quoted(QFile::decodeName(QByteArray::fromStdString(inside))));
    text += QLatin1Char('.');
    return {QStringLiteral("posix"), code, text};
}

TransferError TransferFailure::own(const TransferItem &item, TransferErrorCode code)
{
    const bool copy = item.verb == TransferVerb::Copy;
    QString text;
    switch (code) {
    case TransferErrorCode::NoDestination:
        text = QStringLiteral("No destination folder was given.");
        break;
    case TransferErrorCode::IntoItself:
        text = QStringLiteral("The folder %1 cannot be %2 into itself or into one of its subfolders.")
                   .arg(quoted(item.name), copy ? QStringLiteral("copied") : QStringLiteral("moved"));
        break;
    case TransferErrorCode::NotAbsolute:
        text = QStringLiteral("Could not %1 %2: the location is not an absolute path.")
                   .arg(verbOf(item), quoted(item.source));
        break;
    case TransferErrorCode::UnreadableName:
        text = QStringLiteral("Could not %1 %2: its name is not valid text.").arg(verbOf(item), quoted(item.name));
        break;
    case TransferErrorCode::NestedMount:
        text = QStringLiteral("Could not move %1: it contains another mounted file system.").arg(quoted(item.name));
        break;
    case TransferErrorCode::NulInPath:
        text = QStringLiteral("Could not %1 %2: the location holds a character that names cannot hold.")
                   .arg(verbOf(item), quoted(QString(item.name).replace(QChar(0), QChar::ReplacementCharacter)));
        break;
    case TransferErrorCode::SourceChanged:
        text = QStringLiteral("%1 was copied to %2, but parts of the original changed during the move and were kept.")
                   .arg(quoted(item.name), quoted(item.destinationFolder));
        break;
    case TransferErrorCode::CopyChanged:
        text = QStringLiteral("Could not %1 %2: another program removed or replaced parts of the copy while it was "
                              "being made.")
                   .arg(verbOf(item), quoted(item.name));
        if (!copy)
            text += QStringLiteral(" The original was kept.");
        break;
    case TransferErrorCode::InProgress:
        text = QStringLiteral("Could not %1 %2: it is a copy that another operation is still making.")
                   .arg(verbOf(item), quoted(item.name));
        break;
    case TransferErrorCode::DestinationMoved:
    case TransferErrorCode::SourceMoved:
        // Worded with what is known of the new place: destinationMoved and sourceMoved.
        text = QStringLiteral("Could not %1 %2: a folder was moved or removed meanwhile.")
                   .arg(verbOf(item), quoted(item.name));
        break;
    }
    return {QStringLiteral("quillon"), int(code), text};
}

TransferError TransferFailure::destinationUnopenable(const TransferItem &item, int code)
{
    return {QStringLiteral("posix"), code,
            QStringLiteral("Could not %1 %2: the destination folder %3 cannot be opened: %4.")
                .arg(verbOf(item), quoted(item.name), quoted(item.destinationFolder), errnoText(code))};
}

TransferError TransferFailure::copyNotSynced(const TransferItem &item, int code)
{
    return {QStringLiteral("posix"), code,
            QStringLiteral("%1 was copied to %2, but the copy could not be written to the disk, "
                           "so the original was kept: %3.")
                .arg(quoted(item.name), quoted(item.destinationFolder), errnoText(code))};
}

TransferError TransferFailure::originalNotRemoved(const TransferItem &item, int code)
{
    return {QStringLiteral("posix"), code,
            QStringLiteral("%1 was copied to %2, but the original could not be removed: %3.")
                .arg(quoted(item.name), quoted(item.destinationFolder), errnoText(code))};
}

TransferError TransferFailure::sourceChanged(const TransferItem &item, const std::vector<std::string> &kept,
                                             int keptCount)
{
    QStringList names;
    for (const std::string &path : kept) {
        const QByteArray bytes = QByteArray::fromStdString(path);
        QString name = quoted(PathNames::fromDisk(bytes));
        const qsizetype slash = bytes.lastIndexOf('/');
        if (TransferTemporary::inProgress(QByteArrayView(bytes).sliced(slash + 1)))
            name += QStringLiteral(" (a copy that another operation is still making)");
        names.append(name);
    }
    QString list = names.join(QStringLiteral(", "));
    if (keptCount > int(names.size()))
        list += QStringLiteral(" and %1 more").arg(keptCount - int(names.size()));
    QString text
        = QStringLiteral("%1 was copied to %2, but parts of the original changed during the move and were kept")
              .arg(quoted(item.name), quoted(item.destinationFolder));
    text += list.isEmpty() ? QStringLiteral(".") : QStringLiteral(": %1.").arg(list);
    return {QStringLiteral("quillon"), int(TransferErrorCode::SourceChanged), text};
}

TransferError TransferFailure::destinationMoved(const TransferItem &item, const QString &placedName, const QString &now,
                                                bool originalKept)
{
    const bool copied = item.verb == TransferVerb::Copy || originalKept;
    QString text = QStringLiteral("%1 was %2 into %3, but that folder was ")
                       .arg(quoted(item.name), copied ? QStringLiteral("copied") : QStringLiteral("moved"),
                            quoted(item.destinationFolder));
    if (now.isEmpty()) {
        text += copied ? QStringLiteral("removed meanwhile, with the copy.")
                       : QStringLiteral("removed meanwhile, with the item.");
    } else {
        text += QStringLiteral("moved meanwhile: %1 is now in %2.")
                    .arg(copied ? QStringLiteral("the copy %1").arg(quoted(placedName)) : quoted(placedName),
                         quoted(now));
    }
    if (originalKept)
        text += QStringLiteral(" The original was kept.");
    return {QStringLiteral("quillon"), int(TransferErrorCode::DestinationMoved), text};
}

TransferError TransferFailure::sourceMoved(const TransferItem &item, const QString &now)
{
    QString text = QStringLiteral("%1 was copied to %2, but the original was moved away meanwhile")
                       .arg(quoted(item.name), quoted(item.destinationFolder));
    if (!now.isEmpty())
        text += QStringLiteral(" (it is now in %1)").arg(quoted(now));
    text += QStringLiteral(", so it was kept.");
    return {QStringLiteral("quillon"), int(TransferErrorCode::SourceMoved), text};
}

QString TransferFailure::errnoText(int code)
{
    switch (code) {
    case ENOENT:
        return QStringLiteral("The item does not exist");
    case EACCES:
    case EPERM:
        return QStringLiteral("Permission denied");
    case ENOSPC:
        return QStringLiteral("There is not enough space on the disk");
    case EDQUOT:
        return QStringLiteral("The disk quota is exceeded");
    case EROFS:
        return QStringLiteral("The file system is read-only");
    case ENAMETOOLONG:
        return QStringLiteral("The name is too long");
    case EEXIST:
        return QStringLiteral("An item with that name already exists");
    case ENOTDIR:
        return QStringLiteral("The destination is not a folder");
    case EISDIR:
        return QStringLiteral("The item is a folder");
    case ENOTEMPTY:
        return QStringLiteral("The folder is not empty");
    case EBUSY:
        return QStringLiteral("The item is in use");
    case ECANCELED:
        return QStringLiteral("The operation was stopped");
    case EIO:
        return QStringLiteral("A read or write error occurred");
    case ELOOP:
        return QStringLiteral("There are too many levels of symbolic links");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Too many files are open");
    case EFBIG:
        return QStringLiteral("The file is too large for the destination");
    case EXDEV:
        return QStringLiteral("The item is on another file system");
    case EINVAL:
        return QStringLiteral("The operation is not possible here");
    default:
        if (const char *text = strerrordesc_np(code))
            return QString::fromUtf8(text);
        return QStringLiteral("Error %1").arg(code);
    }
}
