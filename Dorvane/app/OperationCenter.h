#pragma once

#include "app/FileOperationKind.h"
#include "app/FileOperationStatus.h"
#include "app/OperationOutcome.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

struct TransferHooks;

// The registry and runner of the background file operations (copy and move
// into a folder, move to the Trash). Lives on the GUI thread; each operation
// works through its items in order on the center's own thread pool and stops
// at the first item that fails.
//
// Progress reaches this thread by queued calls, at most one in flight per
// operation and at most one applied every progressIntervalMs, so a copy of
// many items never floods the event loop; every report carries the newest
// state, so nothing is lost but intermediate steps.
//
// A worker may hang in a call that never returns (a mount whose server has
// gone). Quitting does not wait for it for ever: see stopAndWait. Such a
// worker is left behind with everything it still reaches (its shared state,
// its hooks and its queue); its reports back to this object are dropped once
// this object is gone.
//
// Each operation runs on a thread of the center (at most maxThreads at once,
// the rest wait their turn in order). When the system refuses a thread (a
// process limit: a container's pids.max, RLIMIT_NPROC) and no thread of the
// center runs to take the operation later, it finishes at once with a failure
// that says so: it never waits for a thread that will not come.
class OperationCenter : public QObject
{
    Q_OBJECT

public:
    static constexpr int keptOperations = 20;
    static constexpr int progressIntervalMs = 50;
    // How long stopAndWait gives the running operations to stop.
    static constexpr int stopWaitMs = 3000;
    // Operations that run at the same time; later ones wait for a thread.
    static constexpr int maxThreads = 32;

    explicit OperationCenter(QObject *parent = nullptr);
    // Stops what still runs (see stopAndWait); completions of operations
    // that end later never run.
    ~OperationCenter() override;

    // Every operation of this run, oldest first. Whenever one finishes, the
    // list is cut to the newest keptOperations entries, running or not.
    const QList<FileOperationStatus> &operations() const { return m_operations; }
    // The entries not finished yet, in list order.
    QList<FileOperationStatus> activeOperations() const;
    // Starts an operation and returns at once. With no sources nothing
    // happens and the completion never runs. `destination` is the folder for
    // Copy and Move (a Copy or Move without one fails with a message; it does
    // nothing); Trash ignores it. `completion` runs on this thread after the
    // entry has finished, with the operation's own outcome.
    void perform(FileOperationKind kind, const QStringList &sources, const std::optional<QString> &destination,
                 std::function<void(const OperationOutcome &)> completion);

    // Asks every running operation to stop at its next safe point; returns
    // at once. Each then finishes with a failure saying it was stopped.
    void requestStop();

    // At quit: every running operation stops at its next safe point (between
    // chunks of file data or entries of a folder; an item in progress removes
    // its hidden temporary, so no partial item remains under a real name),
    // and this waits until the workers have ended, at most stopWaitMs.
    // Workers still running then hang in a call that does not return; they
    // are left behind (they stop, and remove their temporaries, if the call
    // ever returns) and not waited for again. Operations started later run
    // normally. Called when the application is about to quit.
    void stopAndWait();

    // Test seam: failure injection and timing hooks handed to the copy engine
    // for operations started from now on.
    void setTransferHooks(std::shared_ptr<const TransferHooks> hooks) { m_hooks = std::move(hooks); }

Q_SIGNALS:
    // One signal per batch of changes of operations(): an entry added, a
    // progress report applied, an entry finished (with the list cut).
    void operationsChanged();

private:
    struct Running;
    struct Link;
    struct Workers;

    // Runs `apply` on this object's thread if the object still lives then;
    // callable from any thread.
    static void post(const std::shared_ptr<Link> &link, std::function<void(OperationCenter &)> apply);
    // Runs `run` on a thread of the center, or queues it for one; calls
    // `refuse` (on this thread) when no thread can be had for it.
    void start(std::function<void()> run, std::function<void()> refuse);
    void applyProgress(const std::shared_ptr<Running> &running);
    void finish(const std::shared_ptr<Running> &running, const OperationOutcome &outcome);

    // The operations' threads and their queue, shared with the threads: a
    // set whose threads did not stop in time is left to them.
    std::shared_ptr<Workers> m_workers;
    std::shared_ptr<Link> m_link;
    QList<FileOperationStatus> m_operations;
    QHash<QUuid, std::shared_ptr<Running>> m_running;
    std::shared_ptr<const TransferHooks> m_hooks;
};
