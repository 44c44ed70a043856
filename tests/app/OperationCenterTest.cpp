#include "app/OperationCenter.h"
#include "platform/FileTransfer.h"

#include "support/TestFiles.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using testfiles::entries;
using testfiles::readFile;
using testfiles::writeFile;

// Holds every copy of an entry named "blocker" at its first chunk until it is
// opened, and tells how many copies wait there.
class Gate
{
public:
    ~Gate() { open(); }

    std::shared_ptr<TransferHooks> hooks()
    {
        auto hooks = std::make_shared<TransferHooks>();
        hooks->beforeChunk = [this](const QByteArray &name, qint64) {
            if (!name.startsWith("blocker"))
                return 0;
            std::unique_lock lock(m_mutex);
            ++m_waiting;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_open; });
            return 0;
        };
        return hooks;
    }

    int waiting()
    {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }

    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_waiting = 0;
    bool m_open = false;
};

const FileOperationStatus *find(const OperationCenter &center, const QUuid &id)
{
    for (const FileOperationStatus &status : center.operations()) {
        if (status.id == id)
            return &status;
    }
    return nullptr;
}

class OperationCenterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        root = m_dir.path();
        dest = root + "/dest";
        ASSERT_TRUE(QDir().mkpath(dest));
    }

    // Starts an operation and waits for its completion; returns the failure
    // the completion was handed (the whole outcome stays in `outcome`).
    std::optional<QString> run(FileOperationKind kind, const QStringList &sources,
                               const std::optional<QString> &destination)
    {
        bool done = false;
        outcome = {};
        center.perform(kind, sources, destination, [&](const OperationOutcome &finished) {
            done = true;
            outcome = finished;
        });
        EXPECT_TRUE(testutil::waitUntil([&] { return done; }));
        return outcome.failure;
    }

    QTemporaryDir m_dir;
    QString root;
    QString dest;
    OperationCenter center;
    OperationOutcome outcome;
};

TEST_F(OperationCenterTest, NoSourcesRegistersNothing)
{
    int changes = 0;
    QObject::connect(&center, &OperationCenter::operationsChanged, [&] { ++changes; });
    bool completed = false;
    center.perform(FileOperationKind::Copy, {}, dest, [&](const OperationOutcome &) { completed = true; });
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(center.operations().isEmpty());
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(completed);
}

TEST_F(OperationCenterTest, NewEntryNamesTheFirstItemBeforeAnyWork)
{
    for (const FileOperationKind kind : {FileOperationKind::Copy, FileOperationKind::Move, FileOperationKind::Trash}) {
        SCOPED_TRACE(rawValue(kind).toStdString());
        bool done = false;
        center.perform(kind, {root + "/missing-1.txt", root + "/missing-2.txt"}, dest,
                       [&](const OperationOutcome &) { done = true; });
        const FileOperationStatus status = center.operations().constLast();
        EXPECT_EQ(status.kind, kind);
        EXPECT_EQ(status.total, 2);
        EXPECT_EQ(status.completed, 0);
        EXPECT_EQ(status.currentName, "missing-1.txt");
        EXPECT_FALSE(status.failure);
        EXPECT_FALSE(status.isFinished);
        EXPECT_EQ(center.activeOperations().constLast().id, status.id);
        ASSERT_TRUE(testutil::waitUntil([&] { return done; }));
    }
    EXPECT_EQ(rawValue(FileOperationKind::Copy), "Copy");
    EXPECT_EQ(rawValue(FileOperationKind::Move), "Move");
    EXPECT_EQ(rawValue(FileOperationKind::Trash), "Trash");
}

TEST_F(OperationCenterTest, FirstFailingItemEndsTheOperation)
{
    writeFile(root + "/a.txt", "a");
    writeFile(root + "/c.txt", "c");
    const std::optional<QString> failure
        = run(FileOperationKind::Copy, {root + "/a.txt", root + "/gone.txt", root + "/c.txt"}, dest);
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->contains(QStringLiteral("\u201Cgone.txt\u201D"))) << failure->toStdString();
    // The completion is handed what the operation made before it failed.
    EXPECT_EQ(outcome.made, QStringList({dest + "/a.txt"}));
    const FileOperationStatus status = center.operations().constLast();
    EXPECT_EQ(status.completed, 1);
    EXPECT_EQ(status.currentName, "gone.txt");
    EXPECT_EQ(status.failure, failure);
    EXPECT_TRUE(status.isFinished);
    EXPECT_TRUE(center.activeOperations().isEmpty());
    EXPECT_EQ(entries(dest), QStringList({"a.txt"}));

    // The next operation's completion is handed its own success, not the old failure.
    EXPECT_EQ(run(FileOperationKind::Move, {root + "/c.txt"}, dest), std::nullopt);
    EXPECT_EQ(outcome.made, QStringList({dest + "/c.txt"}));
    EXPECT_EQ(center.operations().constLast().completed, 1);
    EXPECT_EQ(center.operations().constLast().failure, std::nullopt);
    EXPECT_EQ(entries(dest), QStringList({"a.txt", "c.txt"}));
    EXPECT_FALSE(QFile::exists(root + "/c.txt"));
}

TEST_F(OperationCenterTest, CopyOrMoveWithoutDestinationFailsAndTouchesNothing)
{
    writeFile(root + "/a.txt", "a");
    for (const FileOperationKind kind : {FileOperationKind::Copy, FileOperationKind::Move}) {
        SCOPED_TRACE(rawValue(kind).toStdString());
        const std::optional<QString> failure = run(kind, {root + "/a.txt"}, std::nullopt);
        EXPECT_EQ(failure, QStringLiteral("No destination folder was given."));
        EXPECT_EQ(center.operations().constLast().completed, 0);
        EXPECT_TRUE(center.operations().constLast().isFinished);
    }
    EXPECT_EQ(readFile(root + "/a.txt"), "a");
    EXPECT_EQ(entries(root), QStringList({"a.txt", "dest"}));
}

TEST_F(OperationCenterTest, TrashFailureIsTheSystemsMessage)
{
    const std::optional<QString> failure = run(FileOperationKind::Trash, {root + "/gone.txt"}, std::nullopt);
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->isEmpty());
    EXPECT_EQ(center.operations().constLast().kind, FileOperationKind::Trash);
}

TEST_F(OperationCenterTest, ProgressShowsTheItemInProgress)
{
    Gate gate;
    center.setTransferHooks(gate.hooks());
    for (const QString name : {"a.txt", "blocker", "c.txt"})
        writeFile(root + "/" + name, name.toUtf8());
    bool done = false;
    center.perform(FileOperationKind::Copy, {root + "/a.txt", root + "/blocker", root + "/c.txt"}, dest,
                   [&](const OperationOutcome &) { done = true; });
    const QUuid id = center.operations().constLast().id;
    ASSERT_TRUE(testutil::waitUntil([&] {
        const FileOperationStatus *status = find(center, id);
        return gate.waiting() == 1 && status && status->completed == 1 && status->currentName == "blocker";
    }));
    EXPECT_EQ(center.activeOperations().size(), 1);
    gate.open();
    ASSERT_TRUE(testutil::waitUntil([&] { return done; }));
    EXPECT_EQ(find(center, id)->completed, 3);
    EXPECT_EQ(entries(dest), QStringList({"a.txt", "blocker", "c.txt"}));
}

TEST_F(OperationCenterTest, ProgressOfManyItemsDoesNotFloodTheEventLoop)
{
    const int count = 1500;
    QStringList sources;
    ASSERT_TRUE(QDir().mkpath(root + "/many"));
    for (int i = 0; i < count; ++i) {
        sources << root + "/many/" + QString::number(i);
        writeFile(sources.constLast(), "x");
    }
    int changes = 0;
    QObject::connect(&center, &OperationCenter::operationsChanged, [&] { ++changes; });
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(run(FileOperationKind::Copy, sources, dest), std::nullopt);
    const qint64 elapsed = timer.elapsed();
    // One change for the new entry, one for the end, and at most one
    // progress report per interval in between.
    EXPECT_LE(changes, 2 + 1 + elapsed / OperationCenter::progressIntervalMs) << "in " << elapsed << " ms";
    EXPECT_EQ(center.operations().constLast().completed, count);
    EXPECT_EQ(entries(dest).size(), count);
}

// Trees are copied by several threads at once, yet the entry reports the
// items one after another in the given order.
TEST_F(OperationCenterTest, ItemsOfTreesCopiedInParallelAreReportedInOrder)
{
    Gate gate;
    center.setTransferHooks(gate.hooks());
    QStringList sources;
    for (const QString tree : {"first", "second"}) {
        sources << root + "/" + tree;
        ASSERT_TRUE(QDir().mkpath(sources.constLast() + "/sub"));
        for (int i = 0; i < 40; ++i)
            writeFile(sources.constLast() + "/sub/" + QString::number(i), QByteArray(i * 100, 'x'));
    }
    writeFile(root + "/second/blocker", "held until the entry shows the second item");
    writeFile(root + "/third.txt", "3");
    sources << root + "/third.txt";
    QList<QPair<int, QString>> seen;
    QObject::connect(&center, &OperationCenter::operationsChanged, [&] {
        const FileOperationStatus &status = center.operations().constLast();
        seen.append({status.completed, status.currentName});
    });
    bool done = false;
    center.perform(FileOperationKind::Copy, sources, dest, [&](const OperationOutcome &finished) {
        done = true;
        outcome = finished;
    });
    const QUuid id = center.operations().constLast().id;
    ASSERT_TRUE(testutil::waitUntil([&] {
        const FileOperationStatus *status = find(center, id);
        return gate.waiting() == 1 && status && status->completed == 1 && status->currentName == "second";
    }));
    gate.open();
    ASSERT_TRUE(testutil::waitUntil([&] { return done; }));
    ASSERT_EQ(outcome.failure, std::nullopt);
    int previous = 0;
    for (const auto &[completed, name] : std::as_const(seen)) {
        EXPECT_GE(completed, previous);
        previous = completed;
        if (completed < sources.size()) {
            EXPECT_EQ(name, QFileInfo(sources.at(completed)).fileName());
        }
    }
    EXPECT_EQ(previous, 3);
    EXPECT_EQ(entries(dest), QStringList({"first", "second", "third.txt"}));
    EXPECT_EQ(entries(dest + "/second/sub").size(), 40);
}

TEST_F(OperationCenterTest, OnlyTheNewestTwentyAreKeptRunningOrNot)
{
    Gate gate;
    center.setTransferHooks(gate.hooks());
    writeFile(root + "/blocker", "b");
    writeFile(root + "/quick", "q");
    bool slowDone = false;
    OperationOutcome slowOutcome;
    center.perform(FileOperationKind::Copy, {root + "/blocker"}, dest, [&](const OperationOutcome &finished) {
        slowDone = true;
        slowOutcome = finished;
    });
    const QUuid slow = center.operations().constLast().id;
    ASSERT_TRUE(testutil::waitUntil([&] { return gate.waiting() == 1; }));

    int quickDone = 0;
    for (int i = 0; i < OperationCenter::keptOperations; ++i)
        center.perform(FileOperationKind::Copy, {root + "/quick"}, dest,
                       [&](const OperationOutcome &) { ++quickDone; });
    // Until one finishes, the list grows beyond twenty.
    EXPECT_EQ(center.operations().size(), OperationCenter::keptOperations + 1);
    ASSERT_TRUE(testutil::waitUntil([&] { return quickDone == OperationCenter::keptOperations; }));

    // The oldest entry went at the first finish, although it still runs.
    EXPECT_EQ(center.operations().size(), OperationCenter::keptOperations);
    EXPECT_EQ(find(center, slow), nullptr);
    EXPECT_TRUE(center.activeOperations().isEmpty());
    EXPECT_FALSE(slowDone);

    // It still ends, and its completion still runs and reads its outcome.
    std::optional<QString> goneFailure;
    center.perform(FileOperationKind::Copy, {root + "/gone"}, dest,
                   [&](const OperationOutcome &finished) { goneFailure = finished.failure; });
    ASSERT_TRUE(testutil::waitUntil([&] { return goneFailure.has_value(); }));
    EXPECT_EQ(center.operations().size(), OperationCenter::keptOperations);
    gate.open();
    ASSERT_TRUE(testutil::waitUntil([&] { return slowDone; }));
    EXPECT_EQ(slowOutcome.failure, std::nullopt);
    EXPECT_EQ(slowOutcome.made, QStringList({dest + "/blocker"}));
    EXPECT_EQ(find(center, slow), nullptr);
    EXPECT_EQ(center.operations().size(), OperationCenter::keptOperations);
    EXPECT_EQ(entries(dest).size(), OperationCenter::keptOperations + 1);
}

TEST_F(OperationCenterTest, StoppingLeavesNoPartialItemUnderARealName)
{
    Gate gate;
    center.setTransferHooks(gate.hooks());
    const QString tree = root + "/tree";
    ASSERT_TRUE(QDir().mkpath(tree + "/sub"));
    writeFile(tree + "/first.txt", "1");
    writeFile(tree + "/sub/blocker.bin", QByteArray(1 << 20, 'b'));
    writeFile(tree + "/sub/last.txt", "3");
    writeFile(root + "/single", "s");

    bool done = false;
    center.perform(FileOperationKind::Copy, {tree, root + "/single"}, dest, [&](const OperationOutcome &finished) {
        done = true;
        outcome = finished;
    });
    ASSERT_TRUE(testutil::waitUntil([&] { return gate.waiting() == 1; }));
    // What quitting does: stop, then the waiting worker goes on to its next
    // safe point, removes its temporary and ends.
    center.requestStop();
    gate.open();
    center.stopAndWait();
    ASSERT_TRUE(testutil::waitUntil([&] { return done; }));
    ASSERT_TRUE(outcome.failure);
    EXPECT_TRUE(outcome.failure->contains("stopped")) << outcome.failure->toStdString();
    EXPECT_TRUE(outcome.made.isEmpty());
    EXPECT_EQ(center.operations().constLast().completed, 0);
    EXPECT_EQ(entries(dest), QStringList());
    EXPECT_EQ(entries(tree + "/sub"), QStringList({"blocker.bin", "last.txt"}));

    // Operations started afterwards run as usual.
    EXPECT_EQ(run(FileOperationKind::Copy, {root + "/single"}, dest), std::nullopt);
    EXPECT_EQ(entries(dest), QStringList({"single"}));
}

} // namespace

namespace {

TEST_F(OperationCenterTest, QuittingWaitsForRunningOperationsAndLeavesNoPartialItem)
{
    const QString tree = root + "/tree";
    for (int folder = 0; folder < 10; ++folder) {
        ASSERT_TRUE(QDir().mkpath(tree + "/f" + QString::number(folder)));
        for (int i = 0; i < 200; ++i)
            writeFile(tree + "/f" + QString::number(folder) + "/" + QString::number(i), QByteArray(100, 'x'));
    }
    center.perform(FileOperationKind::Copy, {tree}, dest, {});
    // Quit while the copy runs: the application's quit reaches the center,
    // which stops the copy and waits for its worker before exec() returns.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();

    const QStringList names = entries(dest);
    for (const QString &name : names)
        EXPECT_FALSE(name.startsWith(FileTransfer::temporaryPrefix())) << name.toStdString();
    if (!names.isEmpty()) {
        // It may have been quick enough to finish: then it is complete.
        EXPECT_EQ(names, QStringList({"tree"}));
        for (int folder = 0; folder < 10; ++folder)
            EXPECT_EQ(entries(dest + "/tree/f" + QString::number(folder)).size(), 200);
    }
}

// Opens the gate if the code under watch has not returned after a long time,
// so a wait that would last for ever fails the test instead of hanging it.
class Watchdog
{
public:
    explicit Watchdog(Gate &gate)
        : m_thread([this, &gate] {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, std::chrono::seconds(60), [this] { return m_returned; })) {
                m_fired = true;
                gate.open();
            }
        })
    {
    }
    ~Watchdog() { returned(); }

    // Returns whether the watchdog had to open the gate.
    bool returned()
    {
        {
            std::lock_guard lock(m_mutex);
            m_returned = true;
        }
        m_done.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_fired;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_returned = false;
    bool m_fired = false;
    std::thread m_thread;
};

// A worker that hangs in a call that never returns (a mount whose server has
// gone) neither keeps the application from quitting nor reaches a destroyed
// center once its call returns; a stopped copy still removes its temporary
// then. Runs under the sanitizer build too, which reports any touch of
// freed memory.
TEST_F(OperationCenterTest, AWorkerThatHangsIsLeftBehindAtQuit)
{
    enum class Way { Quit, DestroyOnly, StopAndKeepCenter };
    for (const Way way : {Way::Quit, Way::DestroyOnly, Way::StopAndKeepCenter}) {
        SCOPED_TRACE(int(way));
        QDir(dest).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dest));
        writeFile(root + "/blocker", QByteArray(1 << 16, 'b'));
        writeFile(root + "/after", "a");

        Gate gate;
        std::shared_ptr<TransferHooks> hooks = gate.hooks();
        const std::weak_ptr<TransferHooks> workerHolds = hooks;
        auto hung = std::make_unique<OperationCenter>();
        hung->setTransferHooks(std::move(hooks));
        bool completed = false;
        OperationOutcome hungOutcome;
        hung->perform(FileOperationKind::Copy, {root + "/blocker", root + "/after"}, dest,
                      [&](const OperationOutcome &finished) {
                          completed = true;
                          hungOutcome = finished;
                      });
        ASSERT_TRUE(testutil::waitUntil([&] { return gate.waiting() == 1; }));
        ASSERT_EQ(entries(dest).size(), 1);
        EXPECT_TRUE(entries(dest).constFirst().startsWith(FileTransfer::temporaryPrefix()));

        Watchdog watchdog(gate);
        switch (way) {
        case Way::Quit:
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            QCoreApplication::exec();
            hung.reset();
            break;
        case Way::DestroyOnly:
            hung.reset();
            break;
        case Way::StopAndKeepCenter:
            hung->stopAndWait();
            // The center goes on: a new operation runs while the old worker hangs.
            bool quickDone = false;
            hung->perform(FileOperationKind::Copy, {root + "/after"}, dest,
                          [&](const OperationOutcome &) { quickDone = true; });
            ASSERT_TRUE(testutil::waitUntil([&] { return quickDone; }));
            hung->stopAndWait();
            // Only the hung worker holds the hooks from here on.
            hung->setTransferHooks(nullptr);
            break;
        }
        ASSERT_FALSE(watchdog.returned()) << "waited for a worker that hangs";
        EXPECT_FALSE(workerHolds.expired());
        EXPECT_FALSE(completed);

        // The hung call returns: the worker sees the stop, removes its
        // temporary and ends without touching what is gone.
        gate.open();
        ASSERT_TRUE(testutil::waitUntil([&] { return workerHolds.expired(); }));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (way == Way::StopAndKeepCenter) {
            ASSERT_TRUE(testutil::waitUntil([&] { return completed; }));
            ASSERT_TRUE(hungOutcome.failure);
            EXPECT_TRUE(hungOutcome.failure->contains("stopped")) << hungOutcome.failure->toStdString();
            EXPECT_TRUE(hungOutcome.made.isEmpty());
            EXPECT_TRUE(hung->activeOperations().isEmpty());
            EXPECT_EQ(entries(dest), QStringList({"after"}));
        } else {
            EXPECT_FALSE(completed);
            EXPECT_EQ(entries(dest), QStringList());
        }
    }
}

} // namespace

// A copy or move into a folder clears the hidden temporaries that copies of
// ended processes (killed mid-copy) left there; a trash does not look.
TEST_F(OperationCenterTest, CopyAndMoveClearTheTemporariesOfEndedProcesses)
{
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const QString leftover = FileTransfer::temporaryPrefix(ended) + QStringLiteral("00000000000000ab");
    const QString mine = FileTransfer::temporaryPrefix(::getpid()) + QStringLiteral("00000000000000cd");
    for (const FileOperationKind kind : {FileOperationKind::Copy, FileOperationKind::Move}) {
        SCOPED_TRACE(int(kind));
        ASSERT_TRUE(QDir().mkpath(dest + "/" + leftover + "/inner"));
        testfiles::writeFile(dest + "/" + mine, "a copy of this process in progress");
        testfiles::writeFile(root + "/item.txt", "item");
        EXPECT_EQ(run(kind, {root + "/item.txt"}, dest), std::nullopt);
        EXPECT_FALSE(QFileInfo::exists(dest + "/" + leftover));
        EXPECT_TRUE(QFileInfo::exists(dest + "/" + mine));
        QFile::remove(dest + "/item.txt");
    }
}

TEST_F(OperationCenterTest, AnOperationNoThreadCanBeHadForFailsAndSaysSo)
{
    // A process limit refuses the operation's thread: it must finish with a
    // failure, not wait for ever as a running operation that never moves.
    writeFile(root + "/a.txt", "a");
    auto hooks = std::make_shared<TransferHooks>();
    hooks->refuseOperationThread = true;
    center.setTransferHooks(hooks);
    const std::optional<QString> failure = run(FileOperationKind::Copy, {root + "/a.txt"}, dest);
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->contains("no more threads")) << failure->toStdString();
    EXPECT_TRUE(center.activeOperations().isEmpty());
    EXPECT_TRUE(center.operations().constLast().isFinished);
    EXPECT_EQ(entries(dest), QStringList());

    // Once threads can be had again, operations run.
    center.setTransferHooks(nullptr);
    EXPECT_EQ(run(FileOperationKind::Copy, {root + "/a.txt"}, dest), std::nullopt);
    EXPECT_EQ(entries(dest), QStringList({"a.txt"}));
}
