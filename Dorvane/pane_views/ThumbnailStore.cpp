/*
 * Caches decoded thumbnails for the GUI thread and reads missing ones in the background. request()
 * and setWanted() turn each distinct picture into a job keyed by path, edge, modification time and
 * size, queued oldest first. scheduleStart() either starts reads now or restarts the settle timer
 * that later calls startReads(). Workers post each image back to the application thread, where
 * finish() caches it or records a failure, emits thumbnailReady and starts further reads.
 */
#include "pane_views/ThumbnailStore.h"

#include "platform/TextBlocks.h"
#include "platform/ThumbnailReader.h"
#include "platform/TreeSizeWalker.h"
#include "platform/WorkerPool.h"

#include <QCoreApplication>
#include <QPointer>

#include <climits>
#include <cmath>

ThumbnailStore::ThumbnailStore(QObject *parent) : ThumbnailStore(Options(), parent) {}

ThumbnailStore::ThumbnailStore(Options options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    if (!m_options.reader) {
        m_options.reader
            = [reader = ThumbnailReader()](const QString &path, int edge) { return reader.read(path, edge); };
    }
    // Values below one would stall startReads (no read may run) or make trimQueue drop every job,
    // so they are raised to 1; a negative settle time becomes 0, which means reading at once.
    m_options.threads = qMax(1, m_options.threads);
    m_options.pendingLimit = qMax(1, m_options.pendingLimit);
    m_cache.setMaxCost(qMax<qint64>(1, m_options.memoryLimit));
    m_settle.setSingleShot(true);
    m_settle.setInterval(qMax(0, m_options.settleMs));
    connect(&m_settle, &QTimer::timeout, this, &ThumbnailStore::startReads);
}

ThumbnailStore::~ThumbnailStore() = default;

ThumbnailStore &ThumbnailStore::shared()
{
    // QPointer turns null once the application object deletes the store, so a later call builds a
    // new one instead of returning a dangling reference.
    static QPointer<ThumbnailStore> store;
    if (!store)
        store = new ThumbnailStore(QCoreApplication::instance());
    return *store;
}

int ThumbnailStore::pixelEdge(double points)
{
    // NaN fails the comparison and also gives 64. Example: 40.3 points gives 80; 31.7 gives 63,
    // which is raised to 64; huge values clamp to INT_MAX.
    const double twice = std::trunc(2.0 * points);
    if (!(twice > 64.0))
        return 64;
    return twice >= double(INT_MAX) ? INT_MAX : int(twice);
}

QString ThumbnailStore::cacheKey(const QString &path, int edge)
{
    return path + QLatin1Char('|') + QString::number(edge);
}

qint64 ThumbnailStore::modifiedKey(const std::optional<QDateTime> &modifiedAt)
{
    return modifiedAt && modifiedAt->isValid() ? modifiedAt->toMSecsSinceEpoch() : LLONG_MIN;
}

QString ThumbnailStore::jobKey(const ThumbnailRequest &request)
{
    // Unlike cacheKey, the job key includes the file version, so a changed file gets a separate
    // job instead of merging with the old one.
    return cacheKey(request.path, request.edge) + QLatin1Char('|') + QString::number(modifiedKey(request.modifiedAt))
        + QLatin1Char('|') + QString::number(request.size);
}

WorkerPool *ThumbnailStore::pool()
{
    // Never destroyed: a read stuck on a slow file system must not hold up
    // quitting. A finished read reaches its store only while the store lives.
    static WorkerPool *const pool = [] {
        auto *p = new WorkerPool(4);
        // A read still running when the process exits would use what the
        // exit is tearing down (the MIME database, the image plugins) and
        // crash it. When the application object goes, nothing new starts
        // and the reads under way get a short while to end.
        qAddPostRoutine([] {
            pool->clear();
            pool->waitForDone(quitWaitMs);
        });
        return p;
    }();
    return pool;
}

QPixmap ThumbnailStore::lookup(const QString &path, int edge, const std::optional<QDateTime> &modifiedAt, qint64 size)
{
    // An entry for an older version of the file answers as a miss but stays cached until a new
    // read for the same key replaces it or the cache evicts it.
    const Entry *entry = m_cache.object(cacheKey(path, edge));
    if (!entry || entry->modified != modifiedKey(modifiedAt) || entry->size != size)
        return {};
    return entry->pixmap;
}

bool ThumbnailStore::hasFailed(const QString &path, const std::optional<QDateTime> &modifiedAt, qint64 size) const
{
    const auto it = m_failures.constFind(path);
    return it != m_failures.constEnd() && *it == qMakePair(modifiedKey(modifiedAt), size);
}

bool ThumbnailStore::isSettled(const ThumbnailRequest &request)
{
    return !lookup(request.path, request.edge, request.modifiedAt, request.size).isNull()
        || hasFailed(request.path, request.modifiedAt, request.size);
}

void ThumbnailStore::request(const QString &path, int edge, const std::optional<QDateTime> &modifiedAt, qint64 size)
{
    const ThumbnailRequest request{path, edge, modifiedAt, size};
    // Ownerless jobs are never withdrawn by setWanted; they leave only by being read or trimmed
    // from the queue.
    const bool added = enqueue(jobKey(request), request, nullptr);
    trimQueue();
    scheduleStart(added);
}

void ThumbnailStore::setWanted(const void *owner, const QList<ThumbnailRequest> &requests)
{
    QList<QString> keys;
    keys.reserve(requests.size());
    QSet<QString> wanted;
    wanted.reserve(requests.size());
    bool added = false;
    for (const ThumbnailRequest &request : requests) {
        const QString key = jobKey(request);
        if (wanted.contains(key))
            continue;
        wanted.insert(key);
        keys.append(key);
        added = enqueue(key, request, owner) || added;
    }
    // A job the owner no longer wants loses this owner and is dropped only when it is not running
    // and no one else holds it; a running job stays so finish() still finds it and keeps its
    // picture.
    const QList<QString> previous = m_wanted.take(owner);
    for (const QString &key : previous) {
        if (wanted.contains(key))
            continue;
        const auto it = m_jobs.find(key);
        if (it == m_jobs.end())
            continue;
        it->owners.remove(owner);
        if (!it->running && it->owners.isEmpty() && !it->ownerless)
            dropJob(key);
    }
    if (!keys.isEmpty())
        m_wanted.insert(owner, keys);
    trimQueue();
    scheduleStart(added);
}

bool ThumbnailStore::enqueue(const QString &key, const ThumbnailRequest &request, const void *owner)
{
    const auto it = m_jobs.find(key);
    // Returning false for a merged request keeps scheduleStart from restarting the settle wait for
    // work that is already queued.
    if (it != m_jobs.end()) {
        if (owner)
            it->owners.insert(owner);
        else
            it->ownerless = true;
        return false;
    }
    if (isSettled(request))
        return false;
    Job job;
    job.request = request;
    if (owner)
        job.owners.insert(owner);
    else
        job.ownerless = true;
    m_jobs.insert(key, job);
    m_queue.append(key);
    return true;
}

void ThumbnailStore::dropJob(const QString &key)
{
    m_jobs.remove(key);
    m_queue.removeOne(key);
}

void ThumbnailStore::trimQueue()
{
    // The oldest requests are the ones most likely scrolled away long ago.
    while (m_queue.size() > m_options.pendingLimit)
        m_jobs.remove(m_queue.takeFirst());
}

void ThumbnailStore::scheduleStart(bool newWork)
{
    // Every call with new work restarts the timer, so during a fast scroll reads begin only
    // settleMs after the last such call.
    if (newWork && m_options.settleMs > 0) {
        m_settle.start(); // new cells keep arriving: wait until they stop
        return;
    }
    if (!m_settle.isActive())
        startReads();
}

void ThumbnailStore::startReads()
{
    while (m_running < m_options.threads && !m_queue.isEmpty()) {
        const QString key = m_queue.takeFirst();
        const auto it = m_jobs.find(key);
        if (it == m_jobs.end())
            continue;
        it->running = true;
        ++m_running;
        ++m_readsStarted;
        // The worker gets copies of the reader, path and edge plus a guarded pointer, so it
        // touches no store state off the GUI thread.
        QPointer<ThumbnailStore> self(this);
        pool()->start([self, key, reader = m_options.reader, path = it->request.path, edge = it->request.edge] {
            TreeSizeWalker::lowerCurrentThreadPriority();
            QImage image = reader(path, edge);
            // Converted here so that making the pixmap on the GUI thread copies nothing.
            if (!image.isNull())
                image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
            QCoreApplication *app = QCoreApplication::instance();
            if (!app)
                return;
            // Runs on the application object's thread; if the store was destroyed meanwhile, self
            // is null and the picture is dropped.
            QMetaObject::invokeMethod(
                app,
                [self, key, image = std::move(image)]() mutable {
                    if (self)
                        self->finish(key, image);
                },
                Qt::QueuedConnection);
        });
    }
}

void ThumbnailStore::finish(const QString &key, const QImage &image)
{
    const auto it = m_jobs.find(key);
    if (it == m_jobs.end() || !it->running)
        return;
    const ThumbnailRequest request = it->request;
    m_jobs.erase(it);
    --m_running;
    const qint64 modified = modifiedKey(request.modifiedAt);
    if (image.isNull()) {
        // At failureLimit the whole map is emptied rather than pruned, so older failures may be
        // read again.
        if (m_failures.size() >= m_options.failureLimit)
            m_failures.clear();
        m_failures.insert(TextBlocks::compactCopy(request.path), qMakePair(modified, request.size));
    } else {
        auto *entry = new Entry{QPixmap::fromImage(image), modified, request.size};
        // Cost is 4 bytes per pixel: a 128 x 96 picture costs 49152, and QCache evicts least
        // recently used entries once the total passes memoryLimit.
        const qint64 cost = qMax<qint64>(1, qint64(entry->pixmap.width()) * entry->pixmap.height() * 4);
        m_cache.insert(cacheKey(request.path, request.edge), entry, cost);
        Q_EMIT thumbnailReady(request.path, request.edge);
    }
    // A pending settle wait means cells are still arriving, so further reads wait for its timeout.
    if (!m_settle.isActive())
        startReads();
}

#include "moc_ThumbnailStore.cpp"
