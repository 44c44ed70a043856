#pragma once

#include "pane_model/FileItem.h"
#include "pane_model/FileSystemService.h"
#include "pane_model/FolderSizeService.h"
#include "pane_model/PaneModel.h"
#include "pane_model/PaneTerminal.h"
#include "platform/TreeSizeWalker.h"
#include "platform/WorkerPool.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace panetest {

// A shell session that records what the pane asks of it.
class FakeTerminal final : public PaneTerminal
{
public:
    struct Log {
        bool running = false;
        QStringList starts;           // folders a new shell was started in
        QStringList directoryChanges; // folder-change lines sent to a running shell
        int handlerInstalls = 0;
        DirectoryChangeHandler handler;
    };

    explicit FakeTerminal(std::shared_ptr<Log> log) : m_log(std::move(log)) {}

    bool isRunning() const override { return m_log->running; }
    void start(const QString &folder) override
    {
        if (m_log->running) {
            changeDirectory(folder);
            return;
        }
        m_log->running = true;
        m_log->starts.append(folder);
    }
    void changeDirectory(const QString &folder) override
    {
        if (m_log->running)
            m_log->directoryChanges.append(folder);
    }
    void setDirectoryChangeHandler(DirectoryChangeHandler handler) override
    {
        ++m_log->handlerInstalls;
        m_log->handler = std::move(handler);
    }

private:
    std::shared_ptr<Log> m_log;
};

// A temporary folder tree: folders end with "/", everything else is a file of
// the given size.
class TempTree
{
public:
    TempTree() { EXPECT_TRUE(m_dir.isValid()); }

    QString root() const { return QDir::cleanPath(m_dir.path()); }
    QString path(const QString &relative) const { return root() + QLatin1Char('/') + relative; }

    void folder(const QString &relative) const { EXPECT_TRUE(QDir().mkpath(path(relative))); }
    void file(const QString &relative, qint64 size = 0) const
    {
        QFile f(path(relative));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        if (size > 0)
            f.write(QByteArray(size, 'x'));
    }

private:
    QTemporaryDir m_dir;
};

// A folder-size walker that tests drive: each walk waits until the test
// releases its folder, and the order in which walks start is recorded.
class GateWalker
{
public:
    FolderSizeService::Walker walker()
    {
        return [this](const QString &folder) -> std::optional<qint64> {
            std::unique_lock lock(m_mutex);
            if (m_closing)
                return std::nullopt;
            ++m_inside;
            m_started.append(folder);
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_released.count(folder) > 0; });
            const std::optional<qint64> bytes = m_released.at(folder);
            --m_inside;
            m_changed.notify_all();
            return bytes;
        };
    }
    QStringList started() const
    {
        std::lock_guard lock(m_mutex);
        return m_started;
    }
    void release(const QString &folder, std::optional<qint64> bytes)
    {
        std::lock_guard lock(m_mutex);
        m_released[folder] = bytes;
        m_changed.notify_all();
    }
    ~GateWalker()
    {
        // Never leave a pool thread blocked behind a test, nor one that will
        // still call into this object (walks queued but not yet started).
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
            for (const QString &folder : std::as_const(m_started)) {
                if (!m_released.count(folder))
                    m_released[folder] = std::nullopt;
            }
            m_changed.notify_all();
        }
        TreeSizeWalker::lowPriorityPool()->waitForDone(60000);
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_inside == 0; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QStringList m_started;
    std::map<QString, std::optional<qint64>> m_released;
    int m_inside = 0;
    bool m_closing = false;
};

// A lister that blocks chosen folders until released; others list for real.
class GateLister
{
public:
    PaneModel::Lister lister()
    {
        return [this](const QString &folder, bool showHidden) {
            std::unique_lock lock(m_mutex);
            ++m_inside;
            if (m_blocked.count(folder)) {
                ++m_waiting[folder];
                m_changed.notify_all();
                m_changed.wait(lock, [&] { return m_blocked.count(folder) == 0; });
            }
            const bool hold = m_holdNext.erase(folder) > 0;
            lock.unlock();
            auto result = FileSystemService::contents(folder, showHidden);
            lock.lock();
            if (hold) {
                m_held.insert(folder);
                m_changed.notify_all();
                m_changed.wait(lock, [&] { return m_held.count(folder) == 0; });
            }
            --m_inside;
            m_changed.notify_all();
            return result;
        };
    }
    void block(const QString &folder)
    {
        std::lock_guard lock(m_mutex);
        m_blocked.insert({folder, true});
    }
    // The next listing of `folder` reads the folder at once but keeps its
    // result until releaseHeld().
    void holdNextResult(const QString &folder)
    {
        std::lock_guard lock(m_mutex);
        m_holdNext.insert(folder);
    }
    bool isHolding(const QString &folder) const
    {
        std::lock_guard lock(m_mutex);
        return m_held.count(folder) > 0;
    }
    void releaseHeld(const QString &folder)
    {
        std::lock_guard lock(m_mutex);
        m_held.erase(folder);
        m_changed.notify_all();
    }
    int waiting(const QString &folder) const
    {
        std::lock_guard lock(m_mutex);
        auto it = m_waiting.find(folder);
        return it == m_waiting.end() ? 0 : it->second;
    }
    void release(const QString &folder)
    {
        std::lock_guard lock(m_mutex);
        m_blocked.erase(folder);
        m_changed.notify_all();
    }
    ~GateLister()
    {
        {
            std::lock_guard lock(m_mutex);
            m_blocked.clear();
            m_held.clear();
            m_changed.notify_all();
        }
        // Listings still queued on the pool hold this lister: let them all run out.
        PaneModel::waitForListingThreadsForTesting(60000);
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_inside == 0; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<QString, bool> m_blocked;
    std::map<QString, int> m_waiting;
    std::set<QString> m_holdNext;
    std::set<QString> m_held;
    int m_inside = 0;
};

// Counts emissions of one signal without arguments.
class SignalCounter
{
public:
    template <typename Object, typename Signal>
    SignalCounter(Object *sender, Signal signal)
    {
        QObject::connect(sender, signal, &m_context, [this] { ++m_count; });
    }
    int count() const { return m_count; }
    void reset() { m_count = 0; }

private:
    QObject m_context;
    int m_count = 0;
};

template <typename Rows>
QStringList names(const Rows &items)
{
    QStringList result;
    for (const FileItem &item : items)
        result.append(item.name);
    return result;
}

// Waits until every running listing has finished and its result has been
// delivered (applied or dropped).
inline bool deliverAllListings()
{
    if (!PaneModel::waitForListingThreadsForTesting())
        return false;
    QCoreApplication::sendPostedEvents();
    return true;
}

// Waits until the pane has applied the listing it is waiting for.
inline bool waitForListing(const PaneModel &pane)
{
    return testutil::waitUntil([&] { return !pane.isLoading(); });
}

} // namespace panetest
