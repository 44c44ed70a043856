#include "pane_model/FileSystemService.h"

#include "pane_model/FileItemLoader.h"
#include "pane_model/TextOrder.h"
#include "platform/ItemNaming.h"
#include "platform/MemoryAdvice.h"
#include "platform/PathNames.h"
#include "platform/TextBlocks.h"
#include "platform/UniqueFd.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <memory>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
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
    QByteArray bytes;             // NUL-terminated names, one after the other
    std::vector<quint32> offsets; // start of each name in `bytes`

    const char *at(size_t i) const { return bytes.constData() + offsets[i]; }
};

// Writes the paths of a listing one after the other into shared text blocks
// of 16 KiB, each path followed by a NUL, and hands out texts that refer into
// them: no heap block, header and allocator rounding per entry, about a third
// of what a path's own block costs (36 of ~128 bytes for a typical path, some
// 34 MiB on a million entries). QString's sharing keeps it safe (TextBlocks
// says how): a block lives while any text in it does, and a text that is
// changed while others share its block gets a block of its own first; alone in
// it, it may write over what the others left. One path kept from an old
// listing would keep its 16 KiB: what keeps paths stores compact copies.
class PathBlocks
{
public:
    QString path(const QString &prefix, QStringView name)
    {
        const qsizetype length = prefix.size() + name.size();
        if (m_block.isNull() || m_used + length + 1 > m_block.size()) {
            m_block = QString(std::max(blockChars, length + 1), Qt::Uninitialized);
            m_used = 0;
        }
        // Past every path handed out: written in place while they share the block.
        char16_t *at = TextBlocks::writableChars(m_block) + m_used;
        std::memcpy(at, prefix.constData(), size_t(prefix.size()) * sizeof(char16_t));
        std::memcpy(at + prefix.size(), name.data(), size_t(name.size()) * sizeof(char16_t));
        at[length] = u'\0';
        QString text = TextBlocks::slice(m_block, m_used, length);
        m_used += length + 1;
        return text;
    }

private:
    static constexpr qsizetype blockChars = 8192;
    QString m_block;
    qsizetype m_used = 0;
};

// Work over many entries is shared out in blocks among a few threads when
// there is enough of it: statx and listxattr of different entries do not wait
// for one another, and neither do collation keys. The helpers come from one
// bounded pool shared by every listing and sort (so two panes listing at once
// never start more than maxThreads helpers between them); the calling thread
// always takes part, so the work finishes even when no helper is free.
constexpr size_t parallelThreshold = 4096;
constexpr size_t blockSize = 512;
constexpr unsigned maxThreads = 8;

QThreadPool *helperPool()
{
    // Never deleted: a helper may still be queued when the program quits.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(int(std::clamp(std::thread::hardware_concurrency(), 1u, maxThreads)));
        return p;
    }();
    return pool;
}

// Runs `body` on the calling thread and on up to `helpers` threads of the
// helper pool, and returns once every thread that entered it has left. `body`
// takes its share of the work from shared counters until none is left. A
// helper that starts only after the caller is done finds the gate closed and
// touches nothing of the caller's.
void runShared(unsigned helpers, const std::function<void()> &body)
{
    struct Gate {
        QMutex mutex;
        QWaitCondition left;
        int inside = 0;
        bool closed = false;
    };
    auto gate = std::make_shared<Gate>();
    const std::function<void()> *shared = &body;
    for (unsigned t = 0; t < helpers; ++t) {
        helperPool()->start([gate, shared] {
            {
                QMutexLocker locker(&gate->mutex);
                if (gate->closed)
                    return;
                ++gate->inside;
            }
            (*shared)();
            QMutexLocker locker(&gate->mutex);
            if (--gate->inside == 0)
                gate->left.wakeAll();
        });
    }
    body();
    QMutexLocker locker(&gate->mutex);
    gate->closed = true;
    while (gate->inside > 0)
        gate->left.wait(&gate->mutex);
}

template <typename MakeWorker>
void forEachBlock(size_t count, MakeWorker makeWorker)
{
    std::atomic<size_t> nextBlock{0};
    const std::function<void()> run = [&] {
        auto worker = makeWorker();
        for (;;) {
            const size_t begin = nextBlock.fetch_add(blockSize);
            if (begin >= count)
                return;
            worker(begin, std::min(count, begin + blockSize));
        }
    };
    unsigned threads = 1;
    if (count >= parallelThreshold) {
        threads = std::clamp(std::thread::hardware_concurrency(), 1u, maxThreads);
        threads = std::min<unsigned>(threads, unsigned(count / parallelThreshold) + 1);
    }
    runShared(threads - 1, run);
}

// Runs the jobs on the calling thread and the helper pool; returns when all are done.
void inParallel(const std::vector<std::function<void()>> &jobs)
{
    std::atomic<size_t> next{0};
    runShared(unsigned(jobs.size()) - 1, [&] {
        for (size_t job; (job = next.fetch_add(1)) < jobs.size();)
            jobs[job]();
    });
}

// A stable sort of `values`; large inputs are sorted as up to four runs on
// their own threads and then merged (a merge takes from the earlier run first
// on ties, so the whole stays stable).
template <typename Value, typename Less>
void stableSortInParallel(std::vector<Value> &values, Less less)
{
    const size_t n = values.size();
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, maxThreads);
    if (n < 4 * parallelThreshold || threads < 4) {
        std::stable_sort(values.begin(), values.end(), less);
        return;
    }
    const auto begin = values.begin();
    const size_t quarter = n / 4;
    const auto at = [&](size_t run) { return run == 4 ? values.end() : begin + qsizetype(run * quarter); };
    std::vector<std::function<void()>> sorts;
    for (size_t run = 0; run < 4; ++run)
        sorts.push_back([&, run] { std::stable_sort(at(run), at(run + 1), less); });
    inParallel(sorts);
    inParallel({[&] { std::inplace_merge(at(0), at(1), at(2), less); },
                [&] { std::inplace_merge(at(2), at(3), at(4), less); }});
    std::inplace_merge(at(0), at(2), at(4), less);
}

} // namespace

FileSystemResult<QList<FileItem>> FileSystemService::contents(const QString &folder, bool showHidden)
{
    return listing(folder, showHidden, true);
}

FileSystemResult<QList<FileItem>> FileSystemService::listing(const QString &folderPath, bool showHidden,
                                                             bool commentsAndTags)
{
    const QString folder = PathNames::standardized(folderPath);
    if (folder.isEmpty() || !folder.startsWith(QLatin1Char('/')) || folder.contains(QChar(0))) {
        return FileSystemError::app(FileSystemError::InvalidPath,
                                    QStringLiteral("“%1” is not a valid folder path.").arg(folderPath));
    }
    if (const int injected = injectedListingFailure(folder))
        return FileSystemError::fromErrno(injected, folder);

    const QByteArray encodedFolder = PathNames::toDisk(folder);
    const UniqueFd fd(open(encodedFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return FileSystemError::fromErrno(errno, folder);
    std::unique_ptr<DIR, DirCloser> dir(openDirectoryStream(fd.get()));
    if (!dir)
        return FileSystemError::fromErrno(errno, folder);

    // First every name (readdir is cheap and sequential), then the metadata of
    // each entry, which costs one to four system calls per entry.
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

    // The names stay until every entry is read; on a million entries the
    // room they grew into would be some 20 MB more at the listing's highest.
    names.bytes.squeeze();
    names.offsets.shrink_to_fit();

    const size_t count = names.offsets.size();
    QList<FileItem> items;
    items.reserve(qsizetype(count));
    MemoryAdvice::preferHugePages(items.data(), count * sizeof(FileItem));
    items.resize(qsizetype(count));
    std::vector<char> loaded(count, 0);
    const QString prefix = folder == QLatin1String("/") ? folder : folder + QLatin1Char('/');
    const int dirFd = dirfd(dir.get());
    FileItem *slots = items.data();
    const QByteArray encodedPrefix = folder == QLatin1String("/") ? encodedFolder : encodedFolder + '/';

    // The texts of every entry first, on this thread alone: the helpers below
    // then allocate next to nothing, and several threads allocating at once
    // mostly wait on the C library's heap locks (a fifth of all the time they
    // took, measured on a million entries).
    // The paths share a few large blocks, and each name is the end of its path
    // rather than a copy.
    {
        PathBlocks blocks;
        QString name;
        for (size_t i = 0; i < count; ++i) {
            // Decided from the bytes: a name that is not valid UTF-8 gets a path
            // of its own (never its look-alike's) and a name of its own to show.
            bool undecoded = false;
            name = PathNames::fromDisk(names.at(i), &undecoded);
            slots[i].setPathAndTrailingName(blocks.path(prefix, name), prefix.size());
            if (Q_UNLIKELY(undecoded))
                slots[i].name = PathNames::displayed(name);
        }
    }

    forEachBlock(count, [&] {
        auto loader = std::make_shared<FileItemLoader>();
        loader->setReadsCommentsAndTags(commentsAndTags);
        return [&, loader](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) {
                const char *raw = names.at(i);
                if (auto item
                    = loader->load(dirFd, encodedPrefix, raw, std::move(slots[i].url), std::move(slots[i].name))) {
                    slots[i] = std::move(*item);
                    loaded[i] = 1;
                }
            }
        };
    });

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

std::vector<qsizetype> FileSystemService::sortedOrder(const QList<FileItem> &items, FileSort key, bool ascending,
                                                      const QHash<QString, qint64> &folderSizes)
{
    const std::vector<quint32> positions = sortedPositions(items, key, ascending, folderSizes);
    return std::vector<qsizetype>(positions.begin(), positions.end());
}

std::vector<quint32> FileSystemService::sortedPositions(const QList<FileItem> &items, FileSort key, bool ascending,
                                                        const QHash<QString, qint64> &folderSizes)
{
    // Cost model: one collation key per item and text (name, plus the key's own
    // text for the text sorts), made once, about 1.5 bytes per character; the
    // O(n log n) comparisons are then byte comparisons of keys. Only indices
    // move during the sort.
    const qsizetype n = items.size();
    const FileItem *data = items.constData();

    const bool textKey = isTextSort(key);
    const bool needNames = key != FileSort::kind;

    // The keys as bytes, each block of entries in one buffer of its own (the
    // blocks are made on several threads): the key's bytes and 4 bytes of
    // offset per text, freed when the sort returns. Where the collator has no
    // byte keys (the "C" locale), a QCollatorSortKey per text instead.
    struct Keys {
        std::vector<std::string> blocks;
        std::vector<quint32> offsets;
        std::vector<std::optional<QCollatorSortKey>> fallback;

        int compare(size_t a, size_t b) const
        {
            if (!fallback.empty())
                return fallback[a]->compare(*fallback[b]);
            return std::strcmp(blocks[a / blockSize].data() + offsets[a], blocks[b / blockSize].data() + offsets[b]);
        }
    };
    Keys nameKeys;
    Keys textKeys;
    std::vector<QString> texts(textKey ? size_t(n) : 0);
    std::vector<qint64> numbers;
    if (needNames || textKey) {
        const QLocale locale = TextOrder::locale();
        const size_t blockCount = (size_t(n) + blockSize - 1) / blockSize;
        std::string probe;
        const bool byteKeys = TextOrder(locale).appendSortKey(u"a", probe);
        for (Keys *keys : {needNames ? &nameKeys : nullptr, textKey ? &textKeys : nullptr}) {
            if (!keys)
                continue;
            if (byteKeys) {
                keys->blocks.resize(blockCount);
                keys->offsets.resize(size_t(n));
            } else {
                keys->fallback.resize(size_t(n));
            }
        }
        std::atomic<bool> keysFailed{false};
        auto make = [&](const TextOrder &order, Keys &keys, const QString &text, size_t i) {
            if (!byteKeys) {
                keys.fallback[i].emplace(order.sortKey(text));
                return;
            }
            std::string &block = keys.blocks[i / blockSize];
            keys.offsets[i] = quint32(block.size());
            if (!order.appendSortKey(text, block))
                keysFailed = true;
        };
        forEachBlock(size_t(n), [&] {
            return [&, threadOrder = std::make_shared<TextOrder>(locale)](size_t begin, size_t end) {
                for (size_t i = begin; i < end; ++i) {
                    if (needNames)
                        make(*threadOrder, nameKeys, data[i].name, i);
                    if (textKey) {
                        texts[i] = sortText(data[i], key);
                        make(*threadOrder, textKeys, texts[i], i);
                    }
                }
                for (Keys *keys : {&nameKeys, &textKeys}) {
                    if (!keys->blocks.empty())
                        keys->blocks[begin / blockSize].shrink_to_fit();
                }
            };
        });
        if (keysFailed) {
            // A collator that cannot make a key for some text: the keys Qt makes.
            const TextOrder order(locale);
            for (Keys *keys : {needNames ? &nameKeys : nullptr, textKey ? &textKeys : nullptr}) {
                if (!keys)
                    continue;
                keys->blocks = {};
                keys->offsets = {};
                keys->fallback.resize(size_t(n));
                for (qsizetype i = 0; i < n; ++i)
                    keys->fallback[size_t(i)].emplace(
                        order.sortKey(keys == &nameKeys ? data[i].name : texts[size_t(i)]));
            }
        }
    }
    if (!textKey && key != FileSort::name) {
        // Dates as milliseconds (an absent date is earlier than every real one);
        // sizes in bytes, a folder counting its measured size or 0.
        numbers.reserve(size_t(n));
        constexpr qint64 distantPast = std::numeric_limits<qint64>::min();
        for (qsizetype i = 0; i < n; ++i) {
            const FileItem &item = data[i];
            auto ms = [](const FileDate &date) { return date.msecsOr(distantPast); };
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
        const int r = nameKeys.compare(size_t(a), size_t(b));
        return r != 0 ? r : TextOrder::tieBreak(data[a].name, data[b].name);
    };
    auto compare = [&](qsizetype a, qsizetype b) -> int {
        if (key == FileSort::name)
            return compareNames(a, b);
        int r = 0;
        if (textKey) {
            r = textKeys.compare(size_t(a), size_t(b));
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

    Q_ASSERT(quint64(n) < std::numeric_limits<quint32>::max());
    std::vector<quint32> positions(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i)
        positions[size_t(i)] = quint32(i);
    std::vector<char> isFolder(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i)
        isFolder[size_t(i)] = data[i].isDirectory;
    stableSortInParallel(positions, [&](quint32 a, quint32 b) {
        // Folders first, in both directions.
        if (isFolder[size_t(a)] != isFolder[size_t(b)])
            return bool(isFolder[size_t(a)]);
        const int r = compare(a, b);
        return ascending ? r < 0 : r > 0;
    });
    return positions;
}

QList<FileItem> FileSystemService::sorted(QList<FileItem> items, FileSort key, bool ascending,
                                          const QHash<QString, qint64> &folderSizes)
{
    const qsizetype n = items.size();
    std::vector<qsizetype> positions = sortedOrder(items, key, ascending, folderSizes);
    const FileItem *data = items.constData();
    if (!items.isDetached()) {
        QList<FileItem> result;
        result.reserve(n);
        for (qsizetype i : positions)
            result.append(data[i]);
        return result;
    }
    // Our own copy: apply the permutation in place, one cycle at a time, so no
    // second array of items is ever allocated (fresh memory costs page faults).
    FileItem *slots = items.data();
    for (qsizetype start = 0; start < n; ++start) {
        if (positions[size_t(start)] < 0 || positions[size_t(start)] == start)
            continue;
        FileItem held = std::move(slots[start]);
        qsizetype at = start;
        for (;;) {
            const qsizetype from = positions[size_t(at)];
            positions[size_t(at)] = -1;
            if (from == start) {
                slots[at] = std::move(held);
                break;
            }
            slots[at] = std::move(slots[from]);
            at = from;
        }
    }
    return items;
}

QString FileSystemService::uniqueDestination(const FileItem &item, const QString &folder)
{
    return uniqueDestination(item.url, folder);
}

QString FileSystemService::uniqueDestination(const QString &itemPath, const QString &folder)
{
    return ItemNaming::uniqueDestination(itemPath, folder);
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
    return PathNames::fromDisk(result->pw_dir);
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
