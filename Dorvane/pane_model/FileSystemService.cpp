#include "pane_model/FileSystemService.h"

#include "pane_model/FileItemLoader.h"
#include "pane_model/TextOrder.h"
#include "platform/PathNames.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

QMutex &hookMutex()
{
    static QMutex mutex;
    return mutex;
}

FileSystemService::ListingFailureHook &listingHook()
{
    static FileSystemService::ListingFailureHook hook;
    return hook;
}

int injectedListingFailure(const QString &folder)
{
    QMutexLocker locker(&hookMutex());
    return listingHook() ? listingHook()(folder) : 0;
}

struct DirCloser {
    void operator()(DIR *dir) const { closedir(dir); }
};

} // namespace

void FileSystemService::setListingFailureHookForTesting(ListingFailureHook hook)
{
    QMutexLocker locker(&hookMutex());
    listingHook() = std::move(hook);
}

FileSystemResult<QList<FileItem>> FileSystemService::contents(const QString &folderPath, bool showHidden)
{
    const QString folder = PathNames::standardized(folderPath);
    if (folder.isEmpty() || !folder.startsWith(QLatin1Char('/')) || folder.contains(QChar(0))) {
        return FileSystemError::app(FileSystemError::InvalidPath,
                                    QStringLiteral("“%1” is not a valid folder path.").arg(folderPath));
    }
    if (const int injected = injectedListingFailure(folder))
        return FileSystemError::fromErrno(injected, folder);

    const QByteArray encodedFolder = QFile::encodeName(folder);
    const int fd = open(encodedFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return FileSystemError::fromErrno(errno, folder);
    std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
    if (!dir) {
        const int error = errno;
        close(fd);
        return FileSystemError::fromErrno(error, folder);
    }

    FileItemLoader loader;
    QList<FileItem> items;
    const QString prefix = folder == QLatin1String("/") ? folder : folder + QLatin1Char('/');
    for (;;) {
        errno = 0;
        const dirent *entry = readdir(dir.get());
        if (!entry) {
            if (errno != 0)
                return FileSystemError::fromErrno(errno, folder);
            break;
        }
        const char *raw = entry->d_name;
        if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
            continue;
        if (!showHidden && raw[0] == '.')
            continue;
        QString name = QString::fromUtf8(raw);
        QString path = prefix + name;
        if (auto item = loader.load(dirfd(dir.get()), raw, std::move(path), std::move(name)))
            items.append(std::move(*item));
    }
    return items;
}

QList<FileItem> FileSystemService::sorted(QList<FileItem> items, FileSort key, bool ascending,
                                          const QHash<QString, qint64> &folderSizes)
{
    TextOrder order;
    auto compareNames = [&](const FileItem &a, const FileItem &b) { return order.compare(a.name, b.name); };
    auto compareDates = [&](const std::optional<QDateTime> &a, const std::optional<QDateTime> &b) {
        const qint64 x = a ? a->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        const qint64 y = b ? b->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        return x < y ? -1 : (x > y ? 1 : 0);
    };
    auto sizeOf = [&](const FileItem &item) -> qint64 {
        if (!item.isDirectory)
            return item.size;
        return folderSizes.value(item.url, 0);
    };
    auto compare = [&](const FileItem &a, const FileItem &b) -> int {
        int result = 0;
        switch (key) {
        case FileSort::name:
            return compareNames(a, b);
        case FileSort::kind:
            return order.compare(a.kind, b.kind);
        case FileSort::sharedBy:
            result = order.compare(a.sharedBy, b.sharedBy);
            break;
        case FileSort::version:
            result = order.compare(a.version, b.version);
            break;
        case FileSort::comments:
            result = order.compare(a.comments, b.comments);
            break;
        case FileSort::iCloudStatus:
            result = order.compare(a.iCloudStatus, b.iCloudStatus);
            break;
        case FileSort::tags:
            result = order.compare(a.tags.join(QStringLiteral(", ")), b.tags.join(QStringLiteral(", ")));
            break;
        case FileSort::modified:
            result = compareDates(a.modifiedAt, b.modifiedAt);
            break;
        case FileSort::created:
            result = compareDates(a.createdAt, b.createdAt);
            break;
        case FileSort::lastOpened:
            result = compareDates(a.lastOpenedAt, b.lastOpenedAt);
            break;
        case FileSort::added:
            result = compareDates(a.addedAt, b.addedAt);
            break;
        case FileSort::size: {
            const qint64 x = sizeOf(a), y = sizeOf(b);
            result = x < y ? -1 : (x > y ? 1 : 0);
            break;
        }
        }
        return result != 0 ? result : compareNames(a, b);
    };
    std::stable_sort(items.begin(), items.end(), [&](const FileItem &a, const FileItem &b) {
        if (a.isDirectory != b.isDirectory)
            return a.isDirectory;
        const int result = compare(a, b);
        return ascending ? result < 0 : result > 0;
    });
    return items;
}

QString FileSystemService::uniqueDestination(const FileItem &item, const QString &folder)
{
    return uniqueDestination(item.url, folder);
}

static bool nameIsTaken(const QString &path)
{
    // A link of any kind, dangling ones included, takes its name: a copy must
    // never be written through a link planted under the target name.
    struct stat st;
    if (fstatat(AT_FDCWD, QFile::encodeName(path).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    // Only "no such entry" frees a name; any other failure (no permission on the
    // folder, for instance) cannot be decided here, and the caller's exclusive
    // create reports the real error for the candidate returned.
    return false;
}

QString FileSystemService::uniqueDestination(const QString &itemPath, const QString &folder)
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

static std::optional<QString> homeOfUser(const QString &user)
{
    const QByteArray encoded = user.toLocal8Bit();
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry;
    passwd *result = nullptr;
    while (getpwnam_r(encoded.constData(), &entry, buffer.data(), buffer.size(), &result) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (!result || !result->pw_dir)
        return std::nullopt;
    return QFile::decodeName(result->pw_dir);
}

std::optional<QString> FileSystemService::expandedURL(const QString &text, const QString &relativeTo)
{
    if (text.contains(QChar(0)))
        return std::nullopt;
    QString expanded = text;
    if (text.startsWith(QLatin1Char('~'))) {
        const qsizetype slash = text.indexOf(QLatin1Char('/'));
        const QString user = text.mid(1, slash < 0 ? -1 : slash - 1);
        const QString rest = slash < 0 ? QString() : text.mid(slash);
        std::optional<QString> home;
        if (user.isEmpty())
            home = QDir::homePath();
        else
            home = homeOfUser(user);
        if (home)
            expanded = *home + rest;
    }
    if (expanded.startsWith(QLatin1Char('/')))
        return PathNames::standardized(expanded);
    return PathNames::standardized(PathNames::appending(relativeTo, expanded));
}
