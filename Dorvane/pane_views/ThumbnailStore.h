#pragma once

#include <QCache>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class WorkerPool;

// One thumbnail asked for: the file, the pixel edge of the square it must fit,
// and the file's modification time and size as the pane listed them (a file
// that changes is a new request, so a picture never outlives its file).
struct ThumbnailRequest {
    QString path;
    int edge = 0;
    std::optional<QDateTime> modifiedAt;
    qint64 size = 0;
};

// The process's thumbnails: a memory cache of ready pictures in front of a
// small queue of reads that run on a low-priority pool of their own.
//
// Views ask from their paint code: lookup() answers at once from memory; a
// miss is asked for with setWanted() (a view's whole set of missing visible
// cells, replacing its previous set) or request() (one picture). When a
// picture is ready the store emits thumbnailReady(path, edge) and the view
// repaints the cells of that path.
//
// Reads are the expensive part, so the queue only ever holds what is wanted
// now:
// - a view's set replaces its previous one, so cells scrolled away and sizes
//   no longer shown leave the queue before they are read (a read that has
//   begun runs to its end and its picture is kept);
// - while new cells keep arriving (a fast scroll, a slider drag) nothing
//   starts; reading begins once the wanted set has held still for settleMs;
// - at most `threads` reads run at once, and the queue never grows past
//   pendingLimit (the oldest requests go first).
//
// A failure (not an image, a FIFO, a device, a broken file) is remembered for
// the path with the file's modification time and size, whatever the edge, and
// is not asked again until the file changes. Requests for the same picture
// are merged. Ready pictures are held up to memoryLimit bytes, least recently
// used first out. Lives on the GUI thread.
class ThumbnailStore : public QObject
{
    Q_OBJECT
public:
    // Reads one picture fitting edge x edge; runs on a worker thread, must
    // touch no shared state; a null image is a failure.
    using Reader = std::function<QImage(const QString &path, int edge)>;

    struct Options {
        Reader reader;                   // null: ThumbnailReader with the user's cache
        int threads = 2;                 // reads running at once
        qint64 memoryLimit = 48ll << 20; // bytes of ready pictures kept
        int pendingLimit = 256;          // requests waiting to be read
        int settleMs = 80;               // quiet time before reading starts
        int failureLimit = 20000;        // failures remembered
    };

    explicit ThumbnailStore(QObject *parent = nullptr);
    explicit ThumbnailStore(Options options, QObject *parent = nullptr);
    ~ThumbnailStore() override;

    // The store of the application, created on first use, owned by the application object.
    static ThumbnailStore &shared();

    // The pixel edge for an icon of `points` (already multiplied by the
    // interface scale): twice the points, cut to a whole number, at least 64.
    static int pixelEdge(double points);
    // The memory key of a picture: the path as given, "|", the edge.
    static QString cacheKey(const QString &path, int edge);

    // The ready picture for exactly this file version and edge, or a null pixmap.
    QPixmap lookup(const QString &path, int edge, const std::optional<QDateTime> &modifiedAt, qint64 size);
    // Whether reading this file version failed.
    bool hasFailed(const QString &path, const std::optional<QDateTime> &modifiedAt, qint64 size) const;

    // Asks for one picture (nothing when it is ready, failed or already asked for).
    void request(const QString &path, int edge, const std::optional<QDateTime> &modifiedAt, qint64 size);
    // Makes `requests` everything that `owner` wants now (in the order to be
    // read); what it wanted before and wants no longer leaves the queue unless
    // someone else wants it. An empty list withdraws the owner.
    void setWanted(const void *owner, const QList<ThumbnailRequest> &requests);

    // For tests and measurements.
    int pendingCount() const { return int(m_queue.size()); }
    int runningCount() const { return m_running; }
    qint64 memoryUsed() const { return m_cache.totalCost(); }
    int readsStarted() const { return m_readsStarted; }

Q_SIGNALS:
    void thumbnailReady(const QString &path, int edge);

private:
    struct Entry {
        QPixmap pixmap;
        qint64 modified = 0;
        qint64 size = 0;
    };
    struct Job {
        ThumbnailRequest request;
        QSet<const void *> owners;
        bool ownerless = false;
        bool running = false;
    };

    static qint64 modifiedKey(const std::optional<QDateTime> &modifiedAt);
    static QString jobKey(const ThumbnailRequest &request);
    static WorkerPool *pool();
    // How long the application's end waits for reads under way.
    static constexpr int quitWaitMs = 2000;

    bool isSettled(const ThumbnailRequest &request);
    // Adds a job for the request unless it is ready, failed or queued; true when it is new.
    bool enqueue(const QString &key, const ThumbnailRequest &request, const void *owner);
    void dropJob(const QString &key);
    void trimQueue();
    void scheduleStart(bool newWork);
    void startReads();
    void finish(const QString &key, const QImage &image);

    Options m_options;
    QCache<QString, Entry> m_cache;
    QHash<QString, QPair<qint64, qint64>> m_failures; // path -> (modified, size)
    QHash<QString, Job> m_jobs;                       // queued and running, by job key
    QList<QString> m_queue;                           // queued (not running) job keys, oldest first
    QHash<const void *, QList<QString>> m_wanted;     // owner -> its job keys
    QTimer m_settle;
    int m_running = 0;
    int m_readsStarted = 0;
};
