#include "platform/FileTransfer.h"

#include "platform/MovingItems.h"
#include "platform/NameClaim.h"
#include "platform/PathNames.h"
#include "platform/TransferFailure.h"
#include "platform/TransferItem.h"
#include "platform/TransferTemporary.h"
#include "platform/TreeCopier.h"
#include "platform/TreeRemoval.h"
#include "platform/UniqueFd.h"

#include <QStringList>

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// How the parts fit: TreeCopier builds the copy under a TransferTemporary
// name and notes each entry it makes (CopyRecord), NameClaim gives it (or a
// moved item) its real name, TreeRemoval removes what a failed copy made or
// a moved source whose copy stands, MovingItems keeps a second operation off
// an item being moved, and TransferFailure words every failure.

namespace {

// Whether the folder open at `folderFd` is the directory `dir` or lies below
// it, found by walking ".." up to the root (so symlinked and relative paths
// to the destination cannot hide it).
int isAtOrBelow(int folderFd, FileIdentity dir, bool &result)
{
    result = false;
    UniqueFd current(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    if (!current.valid())
        return errno;
    for (int depth = 0; depth < 4096; ++depth) {
        struct stat st;
        if (::fstat(current.get(), &st) != 0)
            return errno;
        if (FileIdentity::of(st) == dir) {
            result = true;
            return 0;
        }
        UniqueFd parent(::openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!parent.valid())
            return errno;
        struct stat pst;
        if (::fstat(parent.get(), &pst) != 0)
            return errno;
        if (FileIdentity::of(pst) == FileIdentity::of(st))
            return 0; // reached the root
        current = std::move(parent);
    }
    return ELOOP;
}

struct Prepared {
    struct stat st {
    };
    UniqueFd destination;
};

// Where the folder open at `fd` is now, from the kernel's record of the
// descriptor; empty when it was removed or cannot be told.
QString currentPathOf(int fd)
{
    char link[PATH_MAX];
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(proc.constData(), link, sizeof link);
    if (n <= 0 || n >= ssize_t(sizeof link) || link[0] != '/')
        return {};
    const QByteArrayView path(link, n);
    if (path.endsWith(" (deleted)"))
        return {};
    return PathNames::fromDisk(path);
}

// Whether `path` still leads to the folder open at `fd`.
bool stillLeadsTo(const QString &path, int fd)
{
    struct stat open;
    struct stat named;
    if (::fstat(fd, &open) != 0 || ::stat(PathNames::toDisk(path).constData(), &named) != 0)
        return false;
    return FileIdentity::of(open) == FileIdentity::of(named);
}

// After an item went into the destination folder by its descriptor: the
// folder must still be the one the user named, else the item is elsewhere
// (the folder was moved, say to the Trash, or removed) and success would
// name the wrong place. Returns the failure to report, if any, and clears
// `result.target` then (nothing was made at the place named).
bool placedWhereNamed(const TransferItem &item, int folderFd, TransferResult &result, bool originalKept)
{
    if (stillLeadsTo(item.destinationFolder, folderFd))
        return true;
    result.error = TransferFailure::destinationMoved(item, PathNames::fileName(result.target), currentPathOf(folderFd),
                                                     originalKept);
    result.target.clear();
    return false;
}

// Whether a folder of `path` is the temporary of a copy under way: what goes
// there would be taken along half-made, or removed with it should that copy
// fail.
bool inTemporaryUnderWay(const QString &path)
{
    const QByteArray bytes = PathNames::toDisk(path);
    for (qsizetype slash = bytes.indexOf('/'); slash >= 0;) {
        const qsizetype next = bytes.indexOf('/', slash + 1);
        const QByteArray upTo = next < 0 ? bytes : bytes.left(next);
        if (slash + 1 < bytes.size() && bytes.at(slash + 1) == '.'
            && TransferTemporary::inProgress(AT_FDCWD, upTo.constData()))
            return true;
        slash = next;
    }
    return false;
}

// Checks shared by copy and move. Returns an error, or fills `prepared`.
std::optional<TransferError> prepare(const TransferItem &item, Prepared &prepared)
{
    if (item.destinationFolder.isEmpty())
        return TransferFailure::own(item, TransferErrorCode::NoDestination);
    if (!item.source.startsWith(QLatin1Char('/')) || !item.destinationFolder.startsWith(QLatin1Char('/'))
        || item.name.isEmpty())
        return TransferFailure::own(item, TransferErrorCode::NotAbsolute);
    if (item.source.contains(QChar(0)) || item.destinationFolder.contains(QChar(0)))
        return TransferFailure::own(item, TransferErrorCode::NulInPath);
    if (PathNames::holdsUndecodedBytes(item.source) || PathNames::holdsUndecodedBytes(item.destinationFolder))
        return TransferFailure::own(item, TransferErrorCode::UnreadableName);
    if (TransferTemporary::inProgress(AT_FDCWD, PathNames::toDisk(item.source).constData()))
        return TransferFailure::own(item, TransferErrorCode::InProgress);
    if (::lstat(PathNames::toDisk(item.source).constData(), &prepared.st) != 0)
        return TransferFailure::posix(item, errno);
    if (const auto meeting = MovingItems::meetsMove(PathNames::toDisk(item.source), prepared.st);
        meeting != MovingItems::Meeting::None)
        return TransferFailure::beingMoved(item, meeting);
    // O_PATH: creating entries needs no right to list the folder.
    prepared.destination
        = UniqueFd(::open(PathNames::toDisk(item.destinationFolder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!prepared.destination.valid())
        return TransferFailure::destinationUnopenable(item, errno);
    // By the name given and by where the folder really is (a link may lead
    // into a temporary).
    if (inTemporaryUnderWay(item.destinationFolder) || inTemporaryUnderWay(currentPathOf(prepared.destination.get())))
        return TransferFailure::destinationInProgress(item);
    if (S_ISDIR(prepared.st.st_mode)) {
        bool inside = false;
        if (int error = isAtOrBelow(prepared.destination.get(), FileIdentity::of(prepared.st), inside))
            return TransferFailure::posix(item, error);
        if (inside)
            return TransferFailure::own(item, TransferErrorCode::IntoItself);
    }
    return std::nullopt;
}

// Removes what the copy made at `name` in the destination folder, never what
// another program put there meanwhile. Returns where that was kept, or an
// empty path when nothing is left. A hidden temporary that still holds
// something is given a visible name first: left hidden, it would go with the
// leftovers of this process once it ends.
QString removeWhatWeMade(const TransferItem &item, int folderFd, const QByteArray &name, const TreeCopier &copier)
{
    if (TreeRemoval::removeMade(folderFd, name, copier.made, item.options))
        return {};
    if (!TransferTemporary::isTemporary(name))
        return PathNames::appending(item.destinationFolder, PathNames::fromDisk(name));
    TransferItem rest = item;
    rest.name = QStringLiteral("%1 (unfinished copy)").arg(item.name);
    rest.source = PathNames::appending(PathNames::parentPath(item.source), rest.name); // names are chosen from it
    QString keptAt;
    const int error = NameClaim::claimFreeName(rest, keptAt, [&](const QByteArray &visible) {
        return NameClaim::placeWithoutReplacing(rest, folderFd, name.constData(), true, folderFd, visible.constData());
    });
    return error ? PathNames::appending(item.destinationFolder, PathNames::fromDisk(name)) : keptAt;
}

// The failure of a copy, worded by where it happened.
TransferError copyFailure(const TransferItem &item, int folderFd, int error, const TreeCopier &copier)
{
    // Parts of the copy gone because the whole destination folder went: name it.
    if ((copier.destinationSide || copier.quillonError == int(TransferErrorCode::CopyChanged))
        && TreeCopier::removedMeanwhile(folderFd))
        return TransferFailure::destinationRemoved(item);
    if (copier.quillonError)
        return TransferFailure::own(item, TransferErrorCode(copier.quillonError));
    if (copier.destinationSide)
        return TransferFailure::posixMaking(item, error, copier.failedAt, copier.attributesRefused);
    return TransferFailure::posix(item, error, copier.failedAt);
}

// Copies into a temporary, renames it to a free name and checks that it
// stands there whole. `copier` keeps what the copy made (for the removal of
// a moved source).
TransferResult copyPrepared(const TransferItem &item, Prepared &prepared, TreeCopier &copier)
{
    TransferResult result;
    const int folderFd = prepared.destination.get();
    QByteArray temp;
    int error = 0;
    for (int attempt = 0; attempt < 16; ++attempt) {
        temp = TransferTemporary::randomName();
        copier.failedAt.clear();
        copier.createdTop = false;
        error = copier.copyTop(item.source, prepared.st, folderFd, temp);
        if (error != EEXIST || copier.createdTop)
            break;
        // Our random name was taken by something else: leave it, pick another.
    }
    if (!error && TreeCopier::isStopped(*item.options))
        error = ECANCELED;
    if (error) {
        result.error = copyFailure(item, folderFd, error, copier);
        if (copier.createdTop && !TreeCopier::removedMeanwhile(folderFd)) {
            const QString keptAt = removeWhatWeMade(item, folderFd, temp, copier);
            if (!keptAt.isEmpty())
                TransferFailure::addKeptRest(*result.error, keptAt);
        }
        return result;
    }
    const bool isDirectory = S_ISDIR(prepared.st.st_mode);
    error = NameClaim::claimFreeName(item, result.target, [&](const QByteArray &name) {
        return NameClaim::placeWithoutReplacing(item, folderFd, temp.constData(), isDirectory, folderFd,
                                                name.constData());
    });
    if (error) {
        struct stat st;
        if (TreeCopier::removedMeanwhile(folderFd))
            result.error = TransferFailure::destinationRemoved(item);
        else if (error == ENOENT && ::fstatat(folderFd, temp.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            result.error = TransferFailure::own(item, TransferErrorCode::CopyChanged); // taken away whole
        else
            result.error = TransferFailure::posix(item, error);
        removeWhatWeMade(item, folderFd, temp, copier);
        result.target.clear();
        return result;
    }
    // The rename moved the change time of what was renamed.
    const QByteArray finalName = PathNames::toDisk(PathNames::fileName(result.target));
    copier.made.renamed(folderFd, finalName.constData());
    if (item.options->hooks && item.options->hooks->afterNamed)
        item.options->hooks->afterNamed(result.target);
    // The check that gates success runs on the real name: whatever another
    // program did to the copy before now shows there.
    if (copier.checkStands(folderFd, finalName.constData())) {
        result.error = copyFailure(item, folderFd, EIO, copier);
        if (!TreeCopier::removedMeanwhile(folderFd)) {
            const QString keptAt = removeWhatWeMade(item, folderFd, finalName, copier);
            if (!keptAt.isEmpty())
                TransferFailure::addKeptRest(*result.error, keptAt);
        }
        result.target.clear();
        return result;
    }
    if (copier.lostAttributesCount > 0)
        result.note = TransferFailure::attributesLost(item, copier.lostAttributes, copier.lostAttributesCount);
    placedWhereNamed(item, folderFd, result, item.verb == TransferVerb::Move);
    return result;
}

} // namespace

QString FileTransfer::temporaryPrefix()
{
    return TransferTemporary::prefix();
}

QString FileTransfer::temporaryPrefix(qint64 pid)
{
    return PathNames::fromDisk(TransferTemporary::prefixOf(pid));
}

int FileTransfer::removeLeftovers(const QString &folder)
{
    return TransferTemporary::removeLeftovers(folder);
}

QString FileTransfer::errnoText(int code)
{
    return TransferFailure::errnoText(code);
}

TransferResult FileTransfer::copyItem(const QString &source, const QString &destinationFolder,
                                      const TransferOptions &options)
{
    const TransferItem item{TransferVerb::Copy, source, destinationFolder, PathNames::fileName(source), &options};
    Prepared prepared;
    if (auto error = prepare(item, prepared))
        return {std::move(error), {}, {}};
    TreeCopier copier(options, false);
    return copyPrepared(item, prepared, copier);
}

TransferResult FileTransfer::moveItem(const QString &source, const QString &destinationFolder,
                                      const TransferOptions &options)
{
    const TransferItem item{TransferVerb::Move, source, destinationFolder, PathNames::fileName(source), &options};
    Prepared prepared;
    if (auto error = prepare(item, prepared))
        return {std::move(error), {}, {}};
    if (TreeCopier::isStopped(options))
        return {TransferFailure::posix(item, ECANCELED), {}, {}};
    // The original's folder as it is now: should it be moved away while the
    // item is copied across (to the Trash, say), the original is kept there.
    const QString parent = PathNames::parentPath(source);
    UniqueFd earlyParent(::open(PathNames::toDisk(parent).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!earlyParent.valid())
        return {TransferFailure::posix(item, errno), {}, {}};
    // Until the move ends, a second operation on the item, on what it holds
    // or on a folder that holds it is refused.
    const MovingItems::Claim claim = MovingItems::claim(earlyParent.get(), prepared.st);
    if (!claim.held())
        return {TransferFailure::own(item, TransferErrorCode::BeingMoved), {}, {}};

    TransferResult result;
    const QByteArray sourcePath = PathNames::toDisk(source);
    const bool isDirectory = S_ISDIR(prepared.st.st_mode);
    const bool forceCrossDevice = options.hooks && options.hooks->forceCrossDevice;
    int error = EXDEV;
    if (!forceCrossDevice) {
        error = NameClaim::claimFreeName(item, result.target, [&](const QByteArray &name) {
            return NameClaim::placeWithoutReplacing(item, AT_FDCWD, sourcePath.constData(), isDirectory,
                                                    prepared.destination.get(), name.constData());
        });
    }
    if (error == 0) {
        placedWhereNamed(item, prepared.destination.get(), result, false);
        return result;
    }
    if (error != EXDEV) {
        result.error = TransferFailure::posix(item, error);
        result.target.clear();
        return result;
    }

    // Across file systems: the whole item is copied first; an entry of the
    // original is removed only while its copy stands under the real name.
    TreeCopier copier(options, true);
    result = copyPrepared(item, prepared, copier);
    if (!result.ok())
        return result;
    const int folderFd = prepared.destination.get();
    const QByteArray finalName = PathNames::toDisk(PathNames::fileName(result.target));
    // The copy must be on the disk before the original goes: after a crash
    // in between, a file system may otherwise hold neither. One syncfs per
    // moved item (not an fsync per file). A link or a special file counts as
    // much; it is never opened itself.
    {
        UniqueFd copy;
        if (S_ISDIR(prepared.st.st_mode) || S_ISREG(prepared.st.st_mode))
            copy = UniqueFd(::openat(folderFd, finalName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!copy.valid()) // a copy we may not read (mode 000): its folder is on the same file system
            copy = UniqueFd(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!copy.valid() || ::syncfs(copy.get()) != 0) {
            result.error = TransferFailure::copyNotSynced(item, errno);
            return result;
        }
    }
    UniqueFd parentFd(::open(PathNames::toDisk(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat now;
    if (!parentFd.valid() || !stillLeadsTo(parent, earlyParent.get())
        || ::fstatat(parentFd.get(), PathNames::toDisk(item.name).constData(), &now, AT_SYMLINK_NOFOLLOW) != 0
        || !(FileIdentity::of(now) == FileIdentity::of(prepared.st))) {
        // Not where it was: moved away or replaced. The copy is complete; the
        // original, wherever it went, is not ours to remove.
        const bool parentMoved = !parentFd.valid() || !stillLeadsTo(parent, earlyParent.get());
        result.error = TransferFailure::sourceMoved(item, parentMoved ? currentPathOf(earlyParent.get()) : QString());
        return result;
    }
    TreeRemoval removal(TreeRemoval::Mode::MovedSource, prepared.st.st_dev, &copier.made, &options);
    removal.remove(parentFd.get(), PathNames::toDisk(item.name).constData(), folderFd, finalName.constData());
    if (options.hooks && options.hooks->afterRemovingOriginal)
        options.hooks->afterRemovingOriginal();
    // Where the copy is now: its folder may have gone to the Trash while the
    // original was removed.
    if (!placedWhereNamed(item, folderFd, result, false)) {
        if (removal.keptSomething())
            TransferFailure::addKeptParts(*result.error, item, removal.changed.count, removal.copyGone.count);
        return result;
    }
    if (removal.firstError)
        result.error = TransferFailure::originalNotRemoved(item, removal.firstError);
    else if (removal.keptSomething())
        result.error = TransferFailure::sourceKept(item, removal.changed, removal.copyGone);
    return result;
}
