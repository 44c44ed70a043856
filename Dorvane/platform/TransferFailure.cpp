/*
 * Builds the one-sentence texts the copy and move engine reports, each packed as a TransferError
 * with a domain ("posix" for errno values, "quillon" for the engine's own TransferErrorCode) plus
 * a code and the text. Every name goes through quoted(), which shows it with PathNames::displayed,
 * shortens long ones in the middle and adds curly quotes. listOf joins several such names, and
 * errnoText turns errno values into sentences without a closing period, which callers add.
 * addKeptParts and addKeptRest only append to a description, so they run after the error has been
 * built.
 */
#include "platform/TransferFailure.h"

#include "platform/PathNames.h"
#include "platform/TransferTemporary.h"

#include <QStringList>

#include <cerrno>
#include <cstring>

namespace {

// Paths longer than this are shortened in their middle: the start says
// where, the end what (a tree 1,200 levels deep would fill the screen).
constexpr qsizetype longestShown = 160;

// With longestShown 160, head is 53 and tail 160 − 53 − 1 = 106, so head, ellipsis and tail come
// to 160 characters. Each surrogate step drops one more, so the result is 158 to 160 characters
// long.
QString quoted(const QString &name)
{
    // The length is measured on the displayed text, not the raw name, because that is what fills
    // the screen.
    QString text = PathNames::displayed(name);
    if (text.size() > longestShown) {
        qsizetype head = longestShown / 3;
        qsizetype tail = longestShown - head - 1;
        // Never split a surrogate pair.
        if (text.at(head - 1).isHighSurrogate())
            --head;
        // The index text.size() − tail is the first character the tail keeps. If that character is
        // a low surrogate, its high half would be cut off.
        if (text.at(text.size() - tail).isLowSurrogate())
            --tail;
        text = text.left(head) + QChar(0x2026) + text.right(tail);
    }
    return QStringLiteral("\u201C%1\u201D").arg(text);
}

// The entries named in a list, the first few quoted and the count of the rest.
QString listOf(const std::vector<std::string> &paths, int count, const TransferItem &item)
{
    QStringList names;
    for (const std::string &path : paths) {
        const QByteArray bytes = QByteArray::fromStdString(path);
        // An empty path stands for the item itself, which is shown under item.name.
        QString name = quoted(bytes.isEmpty() ? item.name : PathNames::fromDisk(bytes));
        // With no slash, lastIndexOf returns −1 and sliced(0) tests the whole path. Otherwise only
        // the last component is tested.
        const qsizetype slash = bytes.lastIndexOf('/');
        if (TransferTemporary::inProgress(QByteArrayView(bytes).sliced(slash + 1)))
            name += QStringLiteral(" (a copy that another operation is still making)");
        names.append(name);
    }
    QString list = names.join(QStringLiteral(", "));
    if (count > int(names.size()))
        list += QStringLiteral(" and %1 more").arg(count - int(names.size()));
    return list;
}

// The first folder on `path` (or `path` itself) whose name is not valid
// text, or an empty path.
QString firstUnreadable(const QString &path)
{
    qsizetype start = 1;
    // The bound start <= size still tests the last component when no slash follows it.
    while (start <= path.size()) {
        qsizetype end = path.indexOf(QLatin1Char('/'), start);
        if (end < 0)
            end = path.size();
        if (PathNames::holdsUndecodedBytes(QStringView(path).sliced(start, end - start)))
            return path.left(end);
        start = end + 1;
    }
    return {};
}

// Any verb other than Copy reads as "move".
QString verbOf(const TransferItem &item)
{
    return item.verb == TransferVerb::Copy ? QStringLiteral("copy") : QStringLiteral("move");
}

} // namespace

// Example: copying "a" fails with EACCES at "a/b", giving "Could not copy “a”: Permission denied
// (at “a/b”)." `inside` holds disk bytes, decoded by PathNames::fromDisk.
TransferError TransferFailure::posix(const TransferItem &item, int code, const std::string &inside)
{
    QString text = QStringLiteral("Could not %1 %2: %3").arg(verbOf(item), quoted(item.name), errnoText(code));
    if (!inside.empty())
        text += QStringLiteral(" (at %1)").arg(quoted(PathNames::fromDisk(QByteArray::fromStdString(inside))));
    text += QLatin1Char('.');
    return {QStringLiteral("posix"), code, text};
}

// With `attributes`, the errno text is lowercased and set in parentheses after the
// tags-and-comments clause, so the sentence reads as one.
TransferError TransferFailure::posixMaking(const TransferItem &item, int code, const std::string &inside,
                                           bool attributes)
{
    QString text
        = QStringLiteral("Could not %1 %2 into %3: %4")
              .arg(verbOf(item), quoted(item.name), quoted(item.destinationFolder),
                   attributes
                       ? QStringLiteral("its tags and comments are refused there (%1)").arg(errnoText(code).toLower())
                       : errnoText(code));
    if (!inside.empty())
        text += QStringLiteral(" (at %1)").arg(quoted(PathNames::fromDisk(QByteArray::fromStdString(inside))));
    text += QLatin1Char('.');
    // The kept-original note is added only for moves; a failed copy leaves nothing to report.
    if (item.verb == TransferVerb::Move)
        text += QStringLiteral(" The original was kept.");
    return {QStringLiteral("posix"), code, text};
}

TransferError TransferFailure::destinationRemoved(const TransferItem &item)
{
    QString text = QStringLiteral("Could not %1 %2: the destination folder %3 was removed meanwhile.")
                       .arg(verbOf(item), quoted(item.name), quoted(item.destinationFolder));
    if (item.verb == TransferVerb::Move)
        text += QStringLiteral(" The original was kept.");
    // The enum is passed as int, so the domain string tells callers how to read the code.
    return {QStringLiteral("quillon"), int(TransferErrorCode::DestinationRemoved), text};
}

TransferError TransferFailure::beingMoved(const TransferItem &item, MovingItems::Meeting meeting)
{
    return {QStringLiteral("quillon"), int(TransferErrorCode::BeingMoved), beingMovedText(item.name, meeting)};
}

// Inside and Holds get their own wording. None, Itself and any other value fall through to the
// generic sentence after the switch. Trash::moveToTrash uses this text too.
QString TransferFailure::beingMovedText(const QString &name, MovingItems::Meeting meeting)
{
    switch (meeting) {
    case MovingItems::Meeting::Inside:
        return QStringLiteral("%1 is in a folder that another operation is moving.").arg(quoted(name));
    case MovingItems::Meeting::Holds:
        return QStringLiteral("%1 holds an item that another operation is moving.").arg(quoted(name));
    case MovingItems::Meeting::None:
    case MovingItems::Meeting::Itself:
        break;
    }
    return QStringLiteral("%1 is being moved by another operation.").arg(quoted(name));
}

TransferError TransferFailure::destinationInProgress(const TransferItem &item)
{
    return {QStringLiteral("quillon"), int(TransferErrorCode::InProgress),
            QStringLiteral("Could not %1 %2: the destination %3 is a copy that another operation is still making.")
                .arg(verbOf(item), quoted(item.name), quoted(item.destinationFolder))};
}

// Gone parts are listed before changed ones. For example, goneCount 2 and changedCount 3 append "
// Parts of the original were kept in “src”: 2 whose copies another program removed or replaced
// meanwhile and 3 that changed during the move." A zero count leaves its clause out.
void TransferFailure::addKeptParts(TransferError &error, const TransferItem &item, int changedCount, int goneCount)
{
    QStringList why;
    if (goneCount > 0)
        why.append(QStringLiteral("%1 whose copies another program removed or replaced meanwhile").arg(goneCount));
    if (changedCount > 0)
        why.append(QStringLiteral("%1 that changed during the move").arg(changedCount));
    error.description += QStringLiteral(" Parts of the original were kept in %1: %2.")
                             .arg(quoted(item.source), why.join(QStringLiteral(" and ")));
}

// The appended sentence begins with a space, so it follows the existing description's period.
void TransferFailure::addKeptRest(TransferError &error, const QString &keptAt)
{
    error.description
        += QStringLiteral(" What another program put into the copy meanwhile was kept in %1.").arg(quoted(keptAt));
}

// Returns a note rather than an error, since the item did arrive. A single empty path with
// lostCount 1 means only the item itself lost its attributes, which gets the short form.
QString TransferFailure::attributesLost(const TransferItem &item, const std::vector<std::string> &lost, int lostCount)
{
    const bool copy = item.verb == TransferVerb::Copy;
    if (lostCount == 1 && lost.size() == 1 && lost.front().empty()) {
        return QStringLiteral("%1 was %2 to %3 without its tags and comments: that file system cannot hold them.")
            .arg(quoted(item.name), copy ? QStringLiteral("copied") : QStringLiteral("moved"),
                 quoted(item.destinationFolder));
    }
    return QStringLiteral("%1 was %2 to %3, but these items lost their tags and comments there, as that file "
                          "system cannot hold them: %4.")
        .arg(quoted(item.name), copy ? QStringLiteral("copied") : QStringLiteral("moved"),
             quoted(item.destinationFolder), listOf(lost, lostCount, item));
}

// Maps each TransferErrorCode to its text under the "quillon" domain. DestinationRemoved returns
// early, because destinationRemoved builds the whole error itself.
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
    case TransferErrorCode::UnreadableName: {
        // Name the part that is not text: the item's own name, a folder it
        // is in, or a folder of the destination.
        const QString source = firstUnreadable(item.source);
        const QString destination = firstUnreadable(item.destinationFolder);
        // When the unreadable prefix is as long as the source, the last component is the bad one,
        // so the item's own name is blamed. A shorter prefix blames a folder holding it.
        if (!source.isEmpty() && source.size() == item.source.size())
            text = QStringLiteral("Could not %1 %2: its name is not valid text.").arg(verbOf(item), quoted(item.name));
        else if (!source.isEmpty())
            text = QStringLiteral("Could not %1 %2: the name of the folder %3 that holds it is not valid text.")
                       .arg(verbOf(item), quoted(item.name), quoted(source));
        else
            text = QStringLiteral("Could not %1 %2 into %3: the name of the folder %4 is not valid text.")
                       .arg(verbOf(item), quoted(item.name), quoted(item.destinationFolder), quoted(destination));
        break;
    }
    case TransferErrorCode::NestedMount:
        // This text always says "move", whatever the verb.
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
        text = QStringLiteral("Could not %1 %2 into %3: another program removed or replaced parts of the copy there "
                              "while it was being made.")
                   .arg(verbOf(item), quoted(item.name), quoted(item.destinationFolder));
        // Only a move has an original to keep.
        if (!copy)
            text += QStringLiteral(" The original was kept.");
        break;
    case TransferErrorCode::InProgress:
        text = QStringLiteral("Could not %1 %2: it is a copy that another operation is still making.")
                   .arg(verbOf(item), quoted(item.name));
        break;
    case TransferErrorCode::BeingMoved:
        text = QStringLiteral("%1 is being moved by another operation.").arg(quoted(item.name));
        break;
    case TransferErrorCode::DestinationRemoved:
        return destinationRemoved(item);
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
    // Domain "posix", since `code` is the errno from opening the folder.
    return {QStringLiteral("posix"), code,
            QStringLiteral("Could not %1 %2: the destination folder %3 cannot be opened: %4.")
                .arg(verbOf(item), quoted(item.name), quoted(item.destinationFolder), errnoText(code))};
}

TransferError TransferFailure::copyNotSynced(const TransferItem &item, int code)
{
    // The original was kept because the copy was not known to be on disk. Removing it then could
    // lose the data.
    return {QStringLiteral("posix"), code,
            QStringLiteral("%1 was copied to %2, but the copy could not be written to the disk, "
                           "so the original was kept: %3.")
                .arg(quoted(item.name), quoted(item.destinationFolder), errnoText(code))};
}

TransferError TransferFailure::originalNotRemoved(const TransferItem &item, int code)
{
    // The copy stands, so this reports a leftover original, not a lost item.
    return {QStringLiteral("posix"), code,
            QStringLiteral("%1 was copied to %2, but the original could not be removed: %3.")
                .arg(quoted(item.name), quoted(item.destinationFolder), errnoText(code))};
}

TransferError TransferFailure::sourceKept(const TransferItem &item, const TreeRemoval::Kept &changed,
                                          const TreeRemoval::Kept &gone)
{
    // items(1) gives "1 item" and items(4) gives "4 items".
    const auto items
        = [](int count) { return count == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(count); };
    QString text;
    if (changed.count > 0) {
        text = QStringLiteral("%1 was copied to %2, but parts of the original changed during the move and were kept")
                   .arg(quoted(item.name), quoted(item.destinationFolder));
        // places counts the named places and count the entries they hold. If they differ, the
        // total is added, as in "… and were kept (5 items): “x”, “y”." for count 5 and places 2.
        if (changed.count != changed.places)
            text += QStringLiteral(" (%1)").arg(items(changed.count));
        const QString list = listOf(changed.names, changed.places, item);
        // An empty list ends the sentence with a plain period.
        text += list.isEmpty() ? QStringLiteral(".") : QStringLiteral(": %1.").arg(list);
    }
    if (gone.count > 0) {
        // If both kinds occurred, the two sentences are joined with a space.
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += QStringLiteral("%1 was copied to %2, but another program removed or replaced the copies of %3 "
                               "meanwhile, so %4 kept: %5.")
                    .arg(quoted(item.name), quoted(item.destinationFolder), items(gone.count),
                         gone.count == 1 ? QStringLiteral("its original was") : QStringLiteral("their originals were"),
                         listOf(gone.names, gone.places, item));
    }
    // Gone copies outrank changed originals, so any gone entry sets CopyChanged even when changes
    // were also kept.
    const TransferErrorCode code = gone.count > 0 ? TransferErrorCode::CopyChanged : TransferErrorCode::SourceChanged;
    return {QStringLiteral("quillon"), int(code), text};
}

TransferError TransferFailure::destinationMoved(const TransferItem &item, const QString &placedName, const QString &now,
                                                bool originalKept)
{
    // A move that kept its original is reported as a copy, since that is what the destination
    // received.
    const bool copied = item.verb == TransferVerb::Copy || originalKept;
    QString text = QStringLiteral("%1 was %2 into %3, but that folder was ")
                       .arg(quoted(item.name), copied ? QStringLiteral("copied") : QStringLiteral("moved"),
                            quoted(item.destinationFolder));
    // An empty `now` means the destination folder was removed, so the placed item went with it.
    if (now.isEmpty()) {
        text += copied ? QStringLiteral("removed meanwhile, with the copy.")
                       : QStringLiteral("removed meanwhile, with what had arrived there.");
    } else {
        // Example: a move placing "a" into a folder now at "/x" gives "“a” was moved into “/d”,
        // but that folder was moved meanwhile: “a” is now in “/x”."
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
    // `now` may be unknown; then no location clause is added, but "so it was kept" still closes
    // the sentence.
    if (!now.isEmpty())
        text += QStringLiteral(" (it is now in %1)").arg(quoted(now));
    text += QStringLiteral(", so it was kept.");
    return {QStringLiteral("quillon"), int(TransferErrorCode::SourceMoved), text};
}

// The texts have no closing period because every caller adds its own punctuation. EACCES and EPERM
// share a text, and so do EMFILE and ENFILE.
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
        // strerrordesc_np is the GNU extension that gives the untranslated description, or null
        // for an unknown number. The null case falls to "Error N".
        if (const char *text = strerrordesc_np(code))
            return QString::fromUtf8(text);
        return QStringLiteral("Error %1").arg(code);
    }
}
