#pragma once

#include "pane_model/FolderSizeState.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Measures how many bytes lie below a folder, shared by both panes.
//
// The service is a QObject that lives on the GUI thread and is only called
// there; its cache and its table of running measurements are touched on that
// thread alone, so it needs no lock. A walk runs on the low-priority walk pool
// (never the global pool) and hands its result back by a queued call.
//
// - A folder is walked at most once at a time: a request for a folder that is
//   being measured (forced or not) joins that measurement and gets its result.
//   Every joiner is kept in the measurement's own waiter list; nothing is
//   chained onto a shared QFuture (Qt 6.4 keeps one continuation per future).
// - A measurement that gave a byte count is cached for `cacheLifetime` seconds;
//   a failed one is never cached. Expired entries are dropped at the start of
//   every cachedSizes() and size() call, never by a timer.
// - Sizes are logical sizes (st_size) of everything below the folder that is
//   neither a folder nor a symbolic link; links are never followed, each hard
//   link counts, kernel pseudo file systems count 0, the sum saturates at
//   INT64_MAX. Any unreadable entry or subfolder makes the whole folder "no size".
//   A symbolic link given as the folder is measured as the link itself: 0.
// - Nothing cancels a measurement. Quitting never waits for one: the walk pool
//   is never waited for, and walks stop at the next folder once the application
//   is about to quit or the service is destroyed.
//
// Paths are keyed in their standard form (PathNames): "/a/./b" and "/a/c/../b"
// are "/a/b". A relative path is taken against the process's current folder,
// as a path given on a command line is.
class FolderSizeService : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Measures one standardized folder; runs on a walk-pool thread. Gives no
    // value when the folder has no size.
    using Walker = std::function<std::optional<qint64>(const QString &folder)>;
    // Receives a measurement's outcome on the GUI thread; no value = no size.
    using SizeCallback = std::function<void(std::optional<qint64> bytes)>;

    explicit FolderSizeService(double cacheLifetimeSeconds, QObject *parent = nullptr);
    ~FolderSizeService() override;

    double cacheLifetime() const { return m_cacheLifetime; }

    // Purges expired entries, then gives the cached byte count of every given
    // folder that has one, keyed by its standardized path. Never measures.
    QHash<QString, qint64> cachedSizes(const QStringList &folders);

    // Asks for the size of a folder. `done` is called once on the GUI thread
    // with the byte count, or with no value when the folder has no size; always
    // by a queued call, never from inside this call. It is not called when
    // `context` is destroyed first (a null context stands for the service). Unless `forceRefresh` is set, a cached size
    // answers at once; a forced request still joins a running measurement.
    void size(const QString &folder, bool forceRefresh, QObject *context, SizeCallback done);

    // What the service knows about a folder without purging or measuring:
    // Ready with an unexpired cached size, else Calculating while a measurement
    // runs, else no value (failures are not remembered).
    std::optional<FolderSizeState> state(const QString &folder) const;

    // Whether a measurement of the folder is running.
    bool isMeasuring(const QString &folder) const;

    // Whether a measurement asked for has not begun because the walk pool
    // waits for a thread that the system refused; the pool tries again by
    // itself (see WorkerPool). waitingForThreadChanged() tells when this may
    // have changed.
    bool isWaitingForThread() const;

    // The key form of a path (see above).
    static QString standardizedPath(const QString &path);

    // Seams for tests: the clock the cache ages by, and the function that walks.
    void setClock(Clock clock);
    void setWalker(Walker walker);

Q_SIGNALS:
    void waitingForThreadChanged();

private:
    struct CacheEntry {
        qint64 bytes;
        std::chrono::steady_clock::time_point savedAt;
    };
    struct Waiter {
        QPointer<QObject> context;
        SizeCallback done;
    };
    struct InFlight {
        std::vector<Waiter> waiters;
        std::shared_ptr<std::atomic<bool>> started = std::make_shared<std::atomic<bool>>(false);
    };
    struct Link; // shared with running walks; outlives the service

    void purgeExpiredEntries();
    void startMeasurement(const QString &key, std::shared_ptr<std::atomic<bool>> started);
    void finishMeasurement(const QString &key, std::optional<qint64> bytes);
    static void deliver(QObject *context, SizeCallback done, std::optional<qint64> bytes);

    double m_cacheLifetime;
    QHash<QString, CacheEntry> m_cache;
    QHash<QString, InFlight> m_inFlight;
    Clock m_clock;
    Walker m_walker;
    std::shared_ptr<Link> m_link;
};
