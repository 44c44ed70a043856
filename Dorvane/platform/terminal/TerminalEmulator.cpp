#include "platform/terminal/TerminalEmulator.h"

#include "platform/PathProbe.h"
#include "platform/terminal/PtyProcess.h"
#include "platform/terminal/TerminalOutputScanner.h"

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QPair>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace {

// Work per turn of the event loop: output is fed to the emulator in slices
// until the time budget is used; the rest follows on a zero timer, so a child
// printing megabytes never starves painting and input. A line feed at the
// bottom costs a scroll (the line copied into the scrollback and a row
// cleared, both up to the line's length), so a slice also ends after this
// many of them: a flood of empty lines stays within the budget.
constexpr qsizetype feedSliceBytes = 16 * 1024;
constexpr qsizetype feedSliceLines = 4096;
constexpr int feedBudgetMs = 8;
// When the child writes faster than the emulator follows, the pty is not read
// while the backlog is beyond this: the child then waits in its write, and
// memory stays bounded at this plus one read. Reading resumes once the backlog
// is down to half.
constexpr qsizetype maxBacklogBytes = 512 * 1024;
constexpr int directoryCheckIntervalMs = 150;

struct DirectoryId {
    dev_t device = 0;
    ino_t inode = 0;
    bool valid = false;
    bool operator==(const DirectoryId &other) const
    {
        return valid && other.valid && device == other.device && inode == other.inode;
    }
};

DirectoryId directoryId(const QString &path)
{
    struct stat st;
    if (PathProbe::statPath(path, st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    return {st.st_dev, st.st_ino, true};
}

} // namespace

struct TerminalEmulator::Private {
    explicit Private(TerminalEmulator *emulator)
        : q(emulator)
    {
    }

    TerminalEmulator *q;
    TerminalOutputScanner scanner;
    PtyProcess *process = nullptr;
    bool running = false;
    bool everStarted = false;
    bool finishing = false; // the child has ended; its last output is being processed
    int finishExitCode = 0;
    std::function<void(const QByteArray &)> inputSink;
    QByteArray inputBuffer; // bytes for the child, written after each handler

    // Output waiting to be fed to the emulator.
    QByteArray pending;
    qsizetype pendingOffset = 0;
    QTimer feedTimer;
    bool readingPaused = false;

    // Folder reports.
    QString lastSentDirectory;
    DirectoryId lastSentId;
    bool lastSentReached = true;
    quint64 lastSentRequest = 0; // its number with the shell's hook, 0 when it has none
    // Folders sent before the last one while the shell had not reached it yet:
    // the shell passes through them on its way, and a report of one of them
    // is stale, not a move by the user.
    QList<QPair<QString, DirectoryId>> passedThrough;
    QString lastReportedPath;
    DirectoryId lastReportedId;
    bool hasReported = false;
    QTimer directoryTimer;
    bool directoryCheckDue = false;

    TerminalScreen &screen() { return q->m_screen; }

    void deliver(const QByteArray &bytes);
    void receive(const QByteArray &bytes);
    void feedPending(bool all);
    void feedNextSlice();
    void feedSlice(QByteArrayView bytes);
    void setReadingPaused(bool paused);
    void afterBatch(bool fromOutput = true);
    void finishProcess(int exitCode);
    void completeFinish();
    void scheduleDirectoryCheck();
    void checkDirectory();
    void reportDirectory(const QString &path, bool mustExist, const QString &shellLink = QString());
    void requestDone(quint64 request);
    void applyDirectoryReport(const QString &path, const DirectoryId &id, bool mustExist);
    void applySentDirectory(const QString &path, const DirectoryId &id, quint64 request);

    // A folder the shell reported or the pane sent, whose identity is read off
    // the GUI thread (stat(2) blocks while a mount does not answer). They are
    // applied in the order they came, each once its identity is known.
    struct FolderNote {
        quint64 number = 0;
        bool sent = false; // else reported
        QString path;
        bool mustExist = false;
        quint64 shell = 0; // reports of an earlier shell are dropped
        std::optional<DirectoryId> id;
        // A sent folder's number with the shell's hook (0 when none), or for
        // a `done` note the request the hook carried out.
        quint64 request = 0;
        bool done = false; // the hook's word that it carried out `request`
        // For a folder read from /proc: the shell's own link to its folder,
        // looked at with the path (see checkDirectory).
        QString shellLink;
    };
    QList<FolderNote> folderNotes;
    quint64 nextNoteNumber = 0;
    quint64 shellNumber = 0;
    void noteFolder(FolderNote note);
    void noteRequestDone(quint64 request);
    void applyAnsweredNotes();
};

// Bytes for the child: to the sink while one is set, otherwise to the running process.
void TerminalEmulator::Private::deliver(const QByteArray &bytes)
{
    if (inputSink)
        inputSink(bytes);
    else if (process && running)
        process->write(bytes);
}

void TerminalEmulator::Private::receive(const QByteArray &bytes)
{
    if (pendingOffset == pending.size()) {
        pending.clear();
        pendingOffset = 0;
    }
    pending.append(bytes);
    if (pending.size() - pendingOffset > maxBacklogBytes)
        setReadingPaused(true);
    // Fed from the zero timer, not here: the pty's reader hands over output
    // while earlier output is still being fed, and a second budget spent in
    // the same turn of the event loop would double the longest pause.
    if (!feedTimer.isActive())
        feedTimer.start();
}

void TerminalEmulator::Private::setReadingPaused(bool paused)
{
    if (readingPaused == paused)
        return;
    readingPaused = paused;
    if (process)
        process->setReadingPaused(paused);
}

void TerminalEmulator::Private::feedNextSlice()
{
    const QByteArrayView rest = QByteArrayView(pending).sliced(pendingOffset);
    qsizetype length = std::min(feedSliceBytes, rest.size());
    qsizetype lineFeeds = 0;
    for (const char *at = rest.data(), *end = rest.data() + length;
         (at = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)))); ++at) {
        if (++lineFeeds == feedSliceLines) {
            length = at - rest.data() + 1;
            break;
        }
    }
    feedSlice(rest.first(length));
    pendingOffset += length;
}

void TerminalEmulator::Private::feedPending(bool all)
{
    QElapsedTimer budget;
    budget.start();
    while (pendingOffset < pending.size()) {
        feedNextSlice();
        if (!all && budget.elapsed() >= feedBudgetMs)
            break;
    }
    if (pendingOffset < pending.size()) {
        if (pendingOffset > feedSliceBytes * 4) {
            pending.remove(0, pendingOffset);
            pendingOffset = 0;
        }
        feedTimer.start();
    } else {
        pending.clear();
        pendingOffset = 0;
        feedTimer.stop();
    }
    if (pending.size() - pendingOffset <= maxBacklogBytes / 2)
        setReadingPaused(false);
    afterBatch();
    if (finishing && !feedTimer.isActive())
        completeFinish();
}

void TerminalEmulator::Private::feedSlice(QByteArrayView bytes)
{
    using Kind = TerminalOutputScanner::Report::Kind;
    QList<TerminalOutputScanner::Report> reports; // allocates only when there is one
    const QByteArray complete = scanner.push(bytes, reports);
    if (complete.isEmpty())
        return;
    screen().write(complete);
    for (const TerminalOutputScanner::Report &report : std::as_const(reports)) {
        if (report.kind == Kind::Title)
            Q_EMIT q->titleChanged(report.text);
        else if (report.kind == Kind::ShellHook)
            Q_EMIT q->shellHookAnnounced();
        else if (report.kind == Kind::RequestDone)
            noteRequestDone(report.text.toULongLong());
        else
            reportDirectory(report.text, false);
    }
}

void TerminalEmulator::Private::afterBatch(bool fromOutput)
{
    const TerminalScreen::Changes changes = screen().takeChanges();
    if (changes.any())
        Q_EMIT q->screenUpdated(changes);
    q->flushInput(); // replies the emulator made (cursor position, device attributes)
    if (!fromOutput)
        return;
    if (running)
        scheduleDirectoryCheck();
    Q_EMIT q->outputProcessed();
}

void TerminalEmulator::Private::finishProcess(int exitCode)
{
    // The end is reported once the child's last output is on the screen; a
    // backlog is still worked off in budgeted slices.
    finishing = true;
    finishExitCode = exitCode;
    if (!feedTimer.isActive())
        completeFinish();
}

void TerminalEmulator::Private::completeFinish()
{
    finishing = false;
    const QByteArray rest = scanner.takeHeld();
    if (!rest.isEmpty()) {
        screen().write(rest);
        afterBatch();
    }
    running = false;
    directoryTimer.stop();
    directoryCheckDue = false;
    Q_EMIT q->processTerminated(finishExitCode);
}

void TerminalEmulator::Private::scheduleDirectoryCheck()
{
    // At most one /proc read per interval, and one more after the last output.
    directoryCheckDue = true;
    if (!directoryTimer.isActive()) {
        checkDirectory();
        directoryTimer.start();
    }
}

void TerminalEmulator::Private::checkDirectory()
{
    directoryCheckDue = false;
    if (!process || !running || !process->isChildInForeground())
        return;
    // The link's text names a removed folder "<path> (deleted)", which a
    // folder really named so would match; so the path counts only when it is
    // the folder the link leads to. Both are looked at off the GUI thread.
    const QString path = process->currentDirectory();
    if (!path.isEmpty())
        reportDirectory(path, true, QStringLiteral("/proc/%1/cwd").arg(process->pid()));
}

void TerminalEmulator::Private::reportDirectory(const QString &path, bool mustExist, const QString &shellLink)
{
    noteFolder({0, false, path, mustExist, shellNumber, std::nullopt, 0, false, shellLink});
}

void TerminalEmulator::Private::noteFolder(FolderNote note)
{
    note.number = ++nextNoteNumber;
    const quint64 number = note.number;
    const QString path = note.path;
    const QString shellLink = note.shellLink;
    folderNotes.append(std::move(note));
    auto lookUp = [path, shellLink] {
        const DirectoryId id = directoryId(path);
        if (!shellLink.isEmpty() && !(id == directoryId(shellLink)))
            return DirectoryId{};
        return id;
    };
    PathProbe::ask<DirectoryId>(q, std::move(lookUp), [this, number](const DirectoryId &id) {
        for (FolderNote &waiting : folderNotes) {
            if (waiting.number == number)
                waiting.id = id;
        }
        applyAnsweredNotes();
    });
}

void TerminalEmulator::Private::noteRequestDone(quint64 request)
{
    // Nothing to look up, but it takes its turn: a folder report read before
    // the shell carried out the request must not count as a move made after.
    FolderNote note;
    note.number = ++nextNoteNumber;
    note.shell = shellNumber;
    note.id = DirectoryId{};
    note.request = request;
    note.done = true;
    folderNotes.append(std::move(note));
    applyAnsweredNotes();
}

void TerminalEmulator::Private::applyAnsweredNotes()
{
    while (!folderNotes.isEmpty() && folderNotes.constFirst().id) {
        const FolderNote note = folderNotes.takeFirst();
        if (note.done) {
            if (note.shell == shellNumber)
                requestDone(note.request);
        } else if (note.sent)
            applySentDirectory(note.path, *note.id, note.request);
        else if (note.shell == shellNumber)
            applyDirectoryReport(note.path, *note.id, note.mustExist);
    }
}

void TerminalEmulator::Private::applyDirectoryReport(const QString &path, const DirectoryId &id, bool mustExist)
{
    if (mustExist && !id.valid)
        return; // gone meanwhile (the kernel then adds " (deleted)")
    auto same = [&](const QString &otherPath, const DirectoryId &otherId) {
        return id.valid ? id == otherId : path == otherPath;
    };
    const bool atLastSent = !lastSentDirectory.isEmpty() && same(lastSentDirectory, lastSentId);
    if (atLastSent) {
        lastSentReached = true;
        passedThrough.clear();
    } else if (!lastSentReached) {
        for (const auto &[passedPath, passedId] : std::as_const(passedThrough))
            if (same(passedPath, passedId))
                return; // on the way to the folder sent last
    }
    if (hasReported && same(lastReportedPath, lastReportedId))
        return;
    QString reported = path;
    if (atLastSent)
        reported = lastSentDirectory; // the folder the pane named, symlinks and all
    hasReported = true;
    lastReportedId = id;
    if (reported == lastReportedPath)
        return;
    lastReportedPath = reported;
    Q_EMIT q->currentDirectoryReported(reported);
}

void TerminalEmulator::Private::requestDone(quint64 request)
{
    Q_EMIT q->requestCarriedOut(request);
    // The shell has carried out the last folder request (or a newer one):
    // whatever folder it is in from here on is where the request took it or
    // where the user went since, so the next look reports it even when it is
    // the folder reported before the request.
    if (lastSentRequest == 0 || request < lastSentRequest)
        return;
    lastSentRequest = 0;
    lastSentReached = true;
    passedThrough.clear();
    hasReported = false;
    lastReportedPath.clear();
    lastReportedId = {};
}

TerminalEmulator::TerminalEmulator(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this))
    , m_screen(24, 80, defaultScrollbackLines)
{
    m_screen.onOutput = [this](const char *bytes, size_t length) { d->inputBuffer.append(bytes, qsizetype(length)); };

    d->feedTimer.setSingleShot(true);
    d->feedTimer.setInterval(0);
    connect(&d->feedTimer, &QTimer::timeout, this, [this] { d->feedPending(false); });
    d->directoryTimer.setSingleShot(true);
    d->directoryTimer.setInterval(directoryCheckIntervalMs);
    connect(&d->directoryTimer, &QTimer::timeout, this, [this] {
        if (d->directoryCheckDue) {
            d->checkDirectory();
            d->directoryTimer.start();
        }
    });
}

TerminalEmulator::~TerminalEmulator()
{
    if (d->process) {
        d->process->disconnect(this);
        delete d->process;
        d->process = nullptr;
    }
    m_screen.onOutput = nullptr;
}

bool TerminalEmulator::startProcess(const QString &executable, const QStringList &arguments,
                                    const QStringList &environment, const QString &argv0,
                                    const QString &workingDirectory)
{
    if (d->process) {
        // The old process may be the one whose end signal we are inside.
        d->process->disconnect(this);
        d->process->deleteLater();
        d->process = nullptr;
    }
    d->running = false;
    d->finishing = false;
    d->feedTimer.stop();
    d->pending.clear();
    d->pendingOffset = 0;
    d->readingPaused = false;
    if (d->everStarted) {
        const QByteArray held = d->scanner.takeHeld();
        m_screen.write(held);
        m_screen.softReset();
    }
    d->scanner.reset();
    d->hasReported = false;
    d->passedThrough.clear();
    d->lastSentReached = true;
    d->lastReportedPath.clear();
    d->lastReportedId = {};
    d->lastSentRequest = 0;
    ++d->shellNumber; // a report of the previous shell still being read is dropped
    d->inputBuffer.clear();
    d->everStarted = true;

    auto *process = new PtyProcess(this);
    connect(process, &PtyProcess::outputReceived, this, [this](const QByteArray &bytes) { d->receive(bytes); });
    connect(process, &PtyProcess::finished, this, [this](int exitCode) { d->finishProcess(exitCode); });
    if (!process->start(executable, arguments, environment, argv0, workingDirectory, m_screen.columns(),
                        m_screen.rows())) {
        delete process;
        d->afterBatch(false);
        QMetaObject::invokeMethod(this, [this] { Q_EMIT processTerminated(-1); }, Qt::QueuedConnection);
        return false;
    }
    d->process = process;
    d->running = true;
    d->afterBatch(false);
    return true;
}

bool TerminalEmulator::isProcessRunning() const
{
    return d->process && d->running;
}

PtyProcess *TerminalEmulator::process() const
{
    return d->running ? d->process : nullptr;
}

void TerminalEmulator::send(const QByteArray &bytes)
{
    flushInput();
    if (!bytes.isEmpty())
        d->deliver(bytes);
}

void TerminalEmulator::flushInput()
{
    if (d->inputBuffer.isEmpty())
        return;
    d->deliver(std::exchange(d->inputBuffer, QByteArray()));
}

QByteArray &TerminalEmulator::pendingInput()
{
    return d->inputBuffer;
}

bool TerminalEmulator::isChildInForeground() const
{
    return d->process && d->running && d->process->isChildInForeground();
}

bool TerminalEmulator::hasPendingFolderNotes() const
{
    return !d->folderNotes.isEmpty();
}

void TerminalEmulator::setLastSentDirectory(const QString &path, quint64 request)
{
    d->noteFolder({0, true, path, false, d->shellNumber, std::nullopt, request, false, QString()});
}

void TerminalEmulator::Private::applySentDirectory(const QString &path, const DirectoryId &id, quint64 request)
{
    lastSentRequest = request;
    if (!lastSentReached && !lastSentDirectory.isEmpty()) {
        passedThrough.append({lastSentDirectory, lastSentId});
        if (passedThrough.size() > 32)
            passedThrough.removeFirst();
    }
    lastSentDirectory = path;
    lastSentId = id;
    lastSentReached = false;
}

void TerminalEmulator::setShellHookToken(const QByteArray &token)
{
    d->scanner.setShellHookToken(token);
}

void TerminalEmulator::resize(int rows, int columns)
{
    if (rows == m_screen.rows() && columns == m_screen.columns())
        return;
    m_screen.resize(rows, columns);
    if (d->process && d->running)
        d->process->resize(columns, rows);
    d->afterBatch(false);
    Q_EMIT sizeChanged(columns, rows);
}

void TerminalEmulator::clearScrollback()
{
    m_screen.clearScrollback();
    Q_EMIT scrollbackCleared();
}

void TerminalEmulator::feedOutput(QByteArrayView bytes)
{
    d->pending.append(bytes.data(), bytes.size());
    d->feedPending(true);
}

void TerminalEmulator::setInputSink(std::function<void(const QByteArray &)> sink)
{
    d->inputSink = std::move(sink);
}

#include "moc_TerminalEmulator.cpp"
