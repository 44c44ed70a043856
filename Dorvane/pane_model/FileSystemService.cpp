#include "pane_model/FileSystemService.h"

#include "pane_model/FileItemLoader.h"
#include "pane_model/TextOrder.h"
#include "platform/PathNames.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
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

namespace {

// Names of one folder as read by readdir, packed into one buffer.
struct EntryNames {
    QByteArray bytes;               // NUL-terminated names, one after the other
    std::vector<quint32> offsets;   // start of each name in `bytes`

    const char *at(size_t i) const { return bytes.constData() + offsets[i]; }
};

// Below this many entries one thread reads them all; above it the entries are
// shared out in blocks among a few threads (statx and listxattr of different
// entries do not wait for one another).
constexpr size_t kParallelThreshold = 4096;
constexpr size_t kBlockSize = 512;
constexpr unsigned kMaxThreads = 4;

void loadEntries(int dirFd, const QString &prefix, const EntryNames &names, FileItem *items, char *loaded,
                 std::atomic<size_t> &nextBlock)
{
    FileItemLoader loader;
    const size_t count = names.offsets.size();
    for (;;) {
        const size_t begin = nextBlock.fetch_add(kBlockSize);
        if (begin >= count)
            return;
        const size_t end = std::min(count, begin + kBlockSize);
        for (size_t i = begin; i < end; ++i) {
            const char *raw = names.at(i);
            QString name = QString::fromUtf8(raw);
            QString path = prefix + name;
            if (auto item = loader.load(dirFd, raw, std::move(path), std::move(name))) {
                items[i] = std::move(*item);
                loaded[i] = 1;
            }
        }
    }
}

} // namespace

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

    // First every name (readdir is cheap and sequential), then the metadata of
    // each entry, which costs two to four system calls per entry.
    EntryNames names;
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
        names.offsets.push_back(quint32(names.bytes.size()));
        names.bytes.append(raw, qsizetype(std::strlen(raw)) + 1);
    }

    const size_t count = names.offsets.size();
    QList<FileItem> items(qsizetype(count), FileItem{});
    std::vector<char> loaded(count, 0);
    const QString prefix = folder == QLatin1String("/") ? folder : folder + QLatin1Char('/');
    const int dirFd = dirfd(dir.get());
    FileItem *slots = items.data();
    std::atomic<size_t> nextBlock{0};

    unsigned threads = 1;
    if (count >= kParallelThreshold) {
        threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
        threads = std::min<unsigned>(threads, unsigned(count / kParallelThreshold) + 1);
    }
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t)
        helpers.emplace_back(loadEntries, dirFd, std::cref(prefix), std::cref(names), slots, loaded.data(),
                             std::ref(nextBlock));
    loadEntries(dirFd, prefix, names, slots, loaded.data(), nextBlock);
    for (std::thread &helper : helpers)
        helper.join();

    // Entries that vanished between readdir and statx are left out.
    if (std::find(loaded.begin(), loaded.end(), 0) != loaded.end()) {
        qsizetype out = 0;
        for (size_t i = 0; i < count; ++i) {
            if (loaded[i])
                slots[out++] = std::move(slots[i]);
        }
        items.resize(out);
    }
    return items;
}

QList<FileItem> FileSystemService::sorted(QList<FileItem> items, FileSort key, bool ascending,
                                          const QHash<QString, qint64> &folderSizes)
{
    // Cost model: one collation key per item and text (name, plus the key's own
    // text for the text sorts), made once; the O(n log n) comparisons are then
    // byte comparisons of keys. Only indices move during the sort.
    const qsizetype n = items.size();
    TextOrder order;
    const FileItem *data = items.constData();

    auto textOf = [&](const FileItem &item) -> QString {
        switch (key) {
        case FileSort::kind:
            return item.kind;
        case FileSort::sharedBy:
            return item.sharedBy;
        case FileSort::version:
            return item.version;
        case FileSort::comments:
            return item.comments;
        case FileSort::iCloudStatus:
            return item.iCloudStatus;
        case FileSort::tags:
            return item.tags.join(QStringLiteral(", "));
        default:
            return {};
        }
    };
    const bool textKey = key == FileSort::kind || key == FileSort::sharedBy || key == FileSort::version
        || key == FileSort::comments || key == FileSort::iCloudStatus || key == FileSort::tags;
    const bool needNames = key != FileSort::kind;

    std::vector<QCollatorSortKey> nameKeys;
    std::vector<QString> texts;
    std::vector<QCollatorSortKey> textKeys;
    std::vector<qint64> numbers;
    if (needNames) {
        nameKeys.reserve(size_t(n));
        for (qsizetype i = 0; i < n; ++i)
            nameKeys.push_back(order.sortKey(data[i].name));
    }
    if (textKey) {
        texts.reserve(size_t(n));
        textKeys.reserve(size_t(n));
        for (qsizetype i = 0; i < n; ++i) {
            texts.push_back(textOf(data[i]));
            textKeys.push_back(order.sortKey(texts.back()));
        }
    } else if (key != FileSort::name) {
        // Dates as milliseconds (an absent date is earlier than every real one);
        // sizes in bytes, a folder counting its measured size or 0.
        numbers.reserve(size_t(n));
        constexpr qint64 distantPast = std::numeric_limits<qint64>::min();
        for (qsizetype i = 0; i < n; ++i) {
            const FileItem &item = data[i];
            auto ms = [](const std::optional<QDateTime> &date) {
                return date ? date->toMSecsSinceEpoch() : distantPast;
            };
            switch (key) {
            case FileSort::modified:
                numbers.push_back(ms(item.modifiedAt));
                break;
            case FileSort::created:
                numbers.push_back(ms(item.createdAt));
                break;
            case FileSort::lastOpened:
                numbers.push_back(ms(item.lastOpenedAt));
                break;
            case FileSort::added:
                numbers.push_back(ms(item.addedAt));
                break;
            case FileSort::size:
                numbers.push_back(item.isDirectory ? folderSizes.value(item.url, 0) : item.size);
                break;
            default:
                numbers.push_back(0);
                break;
            }
        }
    }

    auto compareNames = [&](qsizetype a, qsizetype b) {
        const int r = nameKeys[size_t(a)].compare(nameKeys[size_t(b)]);
        return r != 0 ? r : TextOrder::tieBreak(data[a].name, data[b].name);
    };
    auto compare = [&](qsizetype a, qsizetype b) -> int {
        if (key == FileSort::name)
            return compareNames(a, b);
        int r = 0;
        if (textKey) {
            r = textKeys[size_t(a)].compare(textKeys[size_t(b)]);
            if (r == 0)
                r = TextOrder::tieBreak(texts[size_t(a)], texts[size_t(b)]);
            if (key == FileSort::kind)
                return r; // equal kinds keep their order: no name tie-break
        } else {
            const qint64 x = numbers[size_t(a)], y = numbers[size_t(b)];
            r = x < y ? -1 : (x > y ? 1 : 0);
        }
        return r != 0 ? r : compareNames(a, b);
    };

    std::vector<qsizetype> positions(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i)
        positions[size_t(i)] = i;
    std::stable_sort(positions.begin(), positions.end(), [&](qsizetype a, qsizetype b) {
        // Folders first, in both directions.
        if (data[a].isDirectory != data[b].isDirectory)
            return data[a].isDirectory;
        const int r = compare(a, b);
        return ascending ? r < 0 : r > 0;
    });

    QList<FileItem> result;
    result.reserve(n);
    FileItem *source = items.data();
    for (qsizetype i : positions)
        result.append(std::move(source[i]));
    return result;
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
