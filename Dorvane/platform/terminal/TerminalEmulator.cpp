#include "platform/terminal/TerminalEmulator.h"

#include "platform/terminal/PtyProcess.h"
#include "platform/terminal/TerminalOutputScanner.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstring>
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

} // namespace

struct TerminalEmulator::Private {
    explicit Private(TerminalEmulator *emulator) : q(emulator) {}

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

    // Looks at the child's folder in /proc.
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
};

// Bytes for the child: to the sink while one is set, otherwise to the running process.
void TerminalEmulator::Private::deliver(const QByteArray &bytes)
{
    if (inputSink) {
        inputSink(bytes);
    } else if (process && running) {
        if (process->isStarting()) {
            // Kept, they would be read by the shell once it runs, long after
            // they were typed and answered by nothing on the screen.
            Q_EMIT q->inputDropped();
            return;
        }
        process->write(bytes);
    }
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
            Q_EMIT q->requestCarriedOut(report.text.toULongLong());
        else
            Q_EMIT q->currentDirectoryReported(report.text, QString());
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
    // The first output can come before the child's pid is known (see
    // startProcess): the look waits for it and is taken when the child starts.
    if (process && running && process->isStarting())
        return;
    directoryCheckDue = false;
    if (!process || !running || !process->isChildInForeground())
        return;
    // The link's text names a removed folder "<path> (deleted)", which a
    // folder really named so would match; so the path counts only when it is
    // the folder the link leads to (see currentDirectoryReported).
    const QString path = process->currentDirectory();
    if (!path.isEmpty())
        Q_EMIT q->currentDirectoryReported(path, QStringLiteral("/proc/%1/cwd").arg(process->pid()));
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
            if (!d->directoryCheckDue)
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
    d->inputBuffer.clear();
    d->everStarted = true;

    auto *process = new PtyProcess(this);
    connect(process, &PtyProcess::outputReceived, this, [this](const QByteArray &bytes) { d->receive(bytes); });
    connect(process, &PtyProcess::started, this, [this] {
        // Output that came before the child's pid was known is looked at now.
        if (d->directoryCheckDue)
            d->scheduleDirectoryCheck();
        Q_EMIT processStarted();
    });
    connect(process, &PtyProcess::finished, this, [this](int exitCode) { d->finishProcess(exitCode); });
    if (!process->start(executable, arguments, environment, argv0, workingDirectory, m_screen.columns(),
                        m_screen.rows())) {
        delete process;
        d->afterBatch(false);
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT processTerminated(-1); }, Qt::QueuedConnection);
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

bool TerminalEmulator::isProcessStarting() const
{
    return d->process && d->running && d->process->isStarting();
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
