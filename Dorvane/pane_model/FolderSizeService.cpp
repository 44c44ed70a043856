#include "pane_model/FolderSizeService.h"

#include "platform/PathNames.h"
#include "platform/TextBlocks.h"
#include "platform/TreeSizeWalker.h"
#include "platform/WorkerPool.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QThread>

#include <atomic>

// What a running walk shares with its service. The walk holds it, not the
// service, so it stays valid after the service is gone: the walk then finds
// `service` null and posts nothing. The mutex makes "post to the service" and
// "the service is being destroyed" exclusive.
struct FolderSizeService::Link {
    QMutex mutex;
    FolderSizeService *service = nullptr;
    // Set when the service goes away or the application is about to quit:
    // running walks stop at their next folder and deliver nothing.
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
};

namespace {

std::optional<qint64> walkFolder(const QString &folder, std::shared_ptr<const std::atomic<bool>> stop)
{
    TreeSizeWalker::Options options;
    options.pool = TreeSizeWalker::lowPriorityPool();
    options.maxWorkers = std::max(1, QThread::idealThreadCount());
    options.stop = std::move(stop);
    // By the exact bytes: a listed folder whose name is not text is measured
    // itself, never the look-alike QFile::encodeName would name.
    return TreeSizeWalker::measure(PathNames::toDisk(folder).toStdString(), options);
}

} // namespace

FolderSizeService::FolderSizeService(double cacheLifetimeSeconds, QObject *parent)
    : QObject(parent)
    , m_cacheLifetime(cacheLifetimeSeconds)
    , m_clock([] { return std::chrono::steady_clock::now(); })
    , m_link(std::make_shared<Link>())
{
    m_link->service = this;
    connect(TreeSizeWalker::lowPriorityPool(), &WorkerPool::waitingForThreadChanged, this,
            &FolderSizeService::waitingForThreadChanged);
    if (QCoreApplication *app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [stop = m_link->stop] { stop->store(true); });
    }
}

FolderSizeService::~FolderSizeService()
{
    // Running walks are not waited for; they stop at their next folder.
    m_link->stop->store(true);
    QMutexLocker lock(&m_link->mutex);
    m_link->service = nullptr;
}

QHash<QString, qint64> FolderSizeService::cachedSizes(const QStringList &folders)
{
    purgeExpiredEntries();
    QHash<QString, qint64> sizes;
    for (const QString &folder : folders) {
        const QString key = standardizedPath(folder);
        const auto it = m_cache.constFind(key);
        if (it != m_cache.cend())
            sizes.insert(key, it->bytes);
    }
    return sizes;
}

void FolderSizeService::size(const QString &folder, bool forceRefresh, QObject *context, SizeCallback done)
{
    if (!context)
        context = this;
    const QString key = standardizedPath(folder);
    purgeExpiredEntries();
    if (!forceRefresh) {
        const auto cached = m_cache.constFind(key);
        if (cached != m_cache.cend()) {
            deliver(context, std::move(done), cached->bytes);
            return;
        }
    }
    const auto running = m_inFlight.find(key);
    if (running != m_inFlight.end()) {
        running->waiters.push_back({context, std::move(done)});
        return;
    }
    InFlight measurement;
    measurement.waiters.push_back({context, std::move(done)});
    std::shared_ptr<std::atomic<bool>> started = measurement.started;
    m_inFlight.insert(key, std::move(measurement));
    startMeasurement(key, std::move(started));
}

std::optional<FolderSizeState> FolderSizeService::state(const QString &folder) const
{
    const QString key = standardizedPath(folder);
    const auto cached = m_cache.constFind(key);
    if (cached != m_cache.cend()
        && std::chrono::duration<double>(m_clock() - cached->savedAt).count() <= m_cacheLifetime) {
        return FolderSizeState::ready(cached->bytes);
    }
    if (m_inFlight.contains(key))
        return FolderSizeState::calculating();
    return std::nullopt;
}

bool FolderSizeService::isMeasuring(const QString &folder) const
{
    return m_inFlight.contains(standardizedPath(folder));
}

bool FolderSizeService::isWaitingForThread() const
{
    if (!TreeSizeWalker::lowPriorityPool()->isWaitingForThread())
        return false;
    for (const InFlight &measurement : m_inFlight) {
        if (!measurement.started->load())
            return true;
    }
    return false;
}

QString FolderSizeService::standardizedPath(const QString &path)
{
    return PathNames::standardizedFromWorkingFolder(path);
}

void FolderSizeService::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void FolderSizeService::setWalker(Walker walker)
{
    m_walker = std::move(walker);
}

void FolderSizeService::purgeExpiredEntries()
{
    // An entry saved exactly `cacheLifetime` ago is still valid.
    const auto now = m_clock();
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        if (std::chrono::duration<double>(now - it->savedAt).count() > m_cacheLifetime)
            it = m_cache.erase(it);
        else
            ++it;
    }
}

void FolderSizeService::startMeasurement(const QString &key, std::shared_ptr<std::atomic<bool>> started)
{
    std::shared_ptr<Link> link = m_link;
    Walker walker = m_walker;
    if (!walker) {
        walker = [stop = std::shared_ptr<const std::atomic<bool>>(link->stop)](const QString &folder) {
            return walkFolder(folder, stop);
        };
    }
    TreeSizeWalker::lowPriorityPool()->start([link, walker = std::move(walker), key, started = std::move(started)] {
        started->store(true);
        TreeSizeWalker::lowerCurrentThreadPriority();
        const std::optional<qint64> bytes = link->stop->load() ? std::nullopt : walker(key);
        QMutexLocker lock(&link->mutex);
        if (FolderSizeService *service = link->service) {
            // Queued to the service's thread; dropped by Qt if the service is
            // deleted before the call runs.
            QMetaObject::invokeMethod(
                service, [service, key, bytes] { service->finishMeasurement(key, bytes); }, Qt::QueuedConnection);
        }
    });
}

void FolderSizeService::finishMeasurement(const QString &key, std::optional<qint64> bytes)
{
    const auto it = m_inFlight.find(key);
    if (it == m_inFlight.end())
        return;
    // The running entry goes and the cache is written in one step, before any
    // waiter runs: a waiter that asks again sees the new size at once.
    const std::vector<Waiter> waiters = std::move(it->waiters);
    m_inFlight.erase(it);
    if (bytes)
        m_cache.insert(TextBlocks::compactCopy(key), CacheEntry{*bytes, m_clock()});
    for (const Waiter &waiter : waiters) {
        if (waiter.context && waiter.done)
            waiter.done(bytes);
    }
}

void FolderSizeService::deliver(QObject *context, SizeCallback done, std::optional<qint64> bytes)
{
    if (!done)
        return;
    QMetaObject::invokeMethod(
        context, [done = std::move(done), bytes] { done(bytes); }, Qt::QueuedConnection);
}

#include "moc_FolderSizeService.cpp"
