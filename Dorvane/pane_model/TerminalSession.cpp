#include "pane_model/TerminalSession.h"

#include "platform/PathNames.h"
#include "platform/PathProbe.h"
#include "platform/terminal/PtyProcess.h"
#include "platform/terminal/TerminalEmulator.h"
#include "platform/terminal/ZshIntegration.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QList>
#include <QPair>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <map>
#include <optional>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#ifndef QUILLON_VERSION
#error "QUILLON_VERSION is set by the build"
#endif

namespace {

const QString runningTitle = QStringLiteral("Terminal");
const QString startingTitle = QStringLiteral("Terminal — starting");
const QString endedTitle = QStringLiteral("Terminal — exited");

// A shell that has not started after this long is shown as waiting (at once
// when a key typed meanwhile is dropped). Most start within a few
// milliseconds, and the title does not flicker for them.
constexpr int startNoticeMs = 500;

// A folder whose look-up takes longer than this (its mount does not answer)
// holds up the reports and folders noted after it no longer.
constexpr int defaultLookUpTimeoutMs = 3000;
// Look-ups passed over and still unanswered that are remembered: each is a
// folder the shell reported that differs from the one before.
constexpr qsizetype maxLateNotes = 32;

// While a folder change waits for the shell to be back at its prompt, the
// foreground is checked after each batch of output and at this interval (a
// program can end without printing anything).
constexpr int pendingPollMs = 100;

// A listed name that was not valid UTF-8 (see PathNames): encoded back, the
// path names another folder (one that really has U+FFFD in its name) or none,
// never the folder the pane listed.
bool holdsUnreadableName(const QString &folder)
{
    return PathNames::holdsUndecodedBytes(folder);
}

// The folder the shell starts in when it cannot start in the one asked for:
// the home folder, as for a folder that cannot be entered, else "/".
QString fallbackStartFolder()
{
    // From its bytes: Qt's own decoding would turn a byte that is not UTF-8
    // into U+FFFD, the name of a look-alike.
    const QString home = PathNames::fromDisk(qgetenv("HOME"));
    if (home.startsWith(QLatin1Char('/')) && !holdsUnreadableName(home))
        return home;
    return QStringLiteral("/");
}

// A path as plain text on the terminal: control characters are shown, not obeyed.
QByteArray printablePath(const QString &path)
{
    QString text = PathNames::displayed(path);
    for (QChar &ch : text) {
        const char16_t code = ch.unicode();
        if (code < 0x20 || (code >= 0x7f && code < 0xa0))
            ch = QLatin1Char('?');
    }
    return text.toUtf8();
}

constexpr int repeatSignalFirstMs = 200;
constexpr int repeatSignalTimes = 5; // the last about 6 s after the first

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

// What the look at a reported folder found.
struct FolderLookUp {
    DirectoryId id;
    // The path names a folder, but not the one the shell's own link leads
    // to: the shell moved on while we looked.
    bool shellElsewhere = false;
};

} // namespace

// The folders the terminal reports, told apart from the pane's own changes
// coming back: a report of the folder the pane sent last is given under the
// path the pane named; reports of folders the shell passes through on its way
// there, and of the folder it was in before it carried the request out, are
// stale and dropped; a folder reported again is not news.
//
// Folders are compared by directory (device and inode), looked up off the GUI
// thread (stat(2) blocks while a mount does not answer). Reports, folders sent
// and the hook's word that it carried out a request are applied in the order
// they came, each once its directory is known, or once its look-up has taken
// longer than the time-out: a folder sent is then compared by its path, and a
// report waits aside and counts only if nothing newer has been applied when
// it answers (the shell has been elsewhere since).
//
// The terminal reports the folder it finds after every stretch of output,
// mostly the same one: a report asks its question only when it differs from
// the last one asked about, or when the shell may have moved since (a folder
// was sent, the hook carried a request out, the look found it elsewhere).
struct TerminalSession::FolderTracking {
    explicit FolderTracking(TerminalSession *session) : q(session)
    {
        lookUpTimer.setSingleShot(true);
        QObject::connect(&lookUpTimer, &QTimer::timeout, &lookUpTimer, [this] { applyAnsweredNotes(); });
    }

    TerminalSession *q;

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
    // The folder the shell was started in, which it may reach long after it
    // was asked to (its mount did not answer). Until the shell leaves it, a
    // report of it says where the shell started, not where the user took it:
    // while the pane shows another folder such a report is dropped, so a
    // late start never takes the pane back. The shell goes to the pane's
    // folder through the request made for it.
    QString startPath;
    DirectoryId startId; // once its look-up has answered
    bool startLeft = false;
    bool paneElsewhere = false; // the pane shows another folder than startPath

    // A folder the shell reported or the pane sent, or the hook's word.
    struct Note {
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
        // For a folder read from the system: the shell's own link to its
        // folder, looked at with the path.
        QString shellLink;
        QDeadlineTimer lookUpDeadline;
    };
    QList<Note> notes;
    quint64 nextNoteNumber = 0;
    quint64 shellNumber = 0;
    quint64 lastAppliedNumber = 0;
    // Notes passed over while their look-up hangs, oldest first.
    QList<Note> lateNotes;
    int lookUpTimeoutMs = defaultLookUpTimeoutMs;
    QTimer lookUpTimer; // the first waiting note's time-out

    // The last report asked about, for each of the two kinds (reported by the
    // shell; read from the system, with the shell's link): a shell in a
    // folder reached through a link names it one way and the system the
    // other, both after every prompt. `number` is its note's, 0 when the next
    // report asks whatever it names.
    struct AskedReport {
        quint64 number = 0;
        QString path;
        QString shellLink;
    };
    AskedReport lastAsked[2];
    static int kindOf(const QString &shellLink) { return shellLink.isEmpty() ? 0 : 1; }
    void forgetAsked()
    {
        for (AskedReport &asked : lastAsked)
            asked.number = 0;
    }

    // A new shell: what the last one reported says nothing about it.
    void newShell()
    {
        hasReported = false;
        passedThrough.clear();
        lastSentReached = true;
        lastReportedPath.clear();
        lastReportedId = {};
        lastSentRequest = 0;
        startPath.clear();
        startId = {};
        startLeft = false;
        paneElsewhere = false;
        forgetAsked();
        ++shellNumber; // a report of the previous shell still being looked at is dropped
    }

    void noteReported(const QString &path, const QString &shellLink)
    {
        AskedReport &asked = lastAsked[kindOf(shellLink)];
        if (asked.number != 0 && path == asked.path && shellLink == asked.shellLink)
            return; // asked already; applied, or its answer is on its way
        note({0, false, path, !shellLink.isEmpty(), shellNumber, std::nullopt, 0, false, shellLink, {}});
        asked = {nextNoteNumber, path, shellLink};
    }

    void noteSent(const QString &path, quint64 request)
    {
        forgetAsked(); // the shell moves: the folder it is in is news again
        note({0, true, path, false, shellNumber, std::nullopt, request, false, QString(), {}});
    }

    void startedIn(const QString &path);
    void note(Note added);
    void noteRequestDone(quint64 request);
    void answered(quint64 number, const FolderLookUp &answer);
    void applyAnsweredNotes();
    void apply(const Note &next, const DirectoryId &id);
    void applyLate(const Note &late, const DirectoryId &id);
    void applyReport(const QString &path, const DirectoryId &id, bool mustExist);
    void applySent(const QString &path, const DirectoryId &id, quint64 request);
    void requestDone(quint64 request);
};

void TerminalSession::FolderTracking::startedIn(const QString &path)
{
    startPath = path;
    // Asked as a report of the folder would be: a report of it while this
    // look-up is pending shares it.
    PathProbe::askShared<FolderLookUp>(
        q, PathProbe::questionKey(u"shell-folder", path + QChar(0)),
        [path] {
            return FolderLookUp{directoryId(path), false};
        },
        [this, path, shell = shellNumber](const FolderLookUp &answer) {
            if (shell == shellNumber && startPath == path)
                startId = answer.id;
        });
}

void TerminalSession::FolderTracking::note(Note added)
{
    added.number = ++nextNoteNumber;
    added.lookUpDeadline = QDeadlineTimer(lookUpTimeoutMs);
    const quint64 number = added.number;
    const QString path = added.path;
    const QString shellLink = added.shellLink;
    notes.append(std::move(added));
    auto lookUp = [path, shellLink] {
        const DirectoryId id = directoryId(path);
        if (shellLink.isEmpty())
            return FolderLookUp{id, false};
        const DirectoryId linked = directoryId(shellLink);
        if (id == linked)
            return FolderLookUp{id, false};
        return FolderLookUp{DirectoryId{}, id.valid && linked.valid};
    };
    // Reports about the same folder while one look-up of it is pending share
    // that look-up (a prompt on a mount that stopped answering adds no thread).
    PathProbe::askShared<FolderLookUp>(q, PathProbe::questionKey(u"shell-folder", path + QChar(0) + shellLink),
                                       std::move(lookUp),
                                       [this, number](const FolderLookUp &answer) { answered(number, answer); });
    if (!lookUpTimer.isActive())
        applyAnsweredNotes(); // a note first in line starts the time-out
}

void TerminalSession::FolderTracking::answered(quint64 number, const FolderLookUp &answer)
{
    if (answer.shellElsewhere) {
        // The shell moved while we looked: its next report is asked about.
        for (AskedReport &asked : lastAsked) {
            if (asked.number == number)
                asked.number = 0;
        }
    }
    for (Note &waiting : notes) {
        if (waiting.number == number) {
            waiting.id = answer.id;
            applyAnsweredNotes();
            return;
        }
    }
    for (qsizetype i = 0; i < lateNotes.size(); ++i) {
        if (lateNotes.at(i).number == number) {
            applyLate(lateNotes.takeAt(i), answer.id);
            return;
        }
    }
}

void TerminalSession::FolderTracking::noteRequestDone(quint64 request)
{
    // Nothing to look up, but it takes its turn: a folder report read before
    // the shell carried out the request must not count as a move made after.
    Note done;
    done.number = ++nextNoteNumber;
    done.shell = shellNumber;
    done.id = DirectoryId{};
    done.request = request;
    done.done = true;
    notes.append(std::move(done));
    forgetAsked(); // the shell may have moved: the folder it is in is news again
    applyAnsweredNotes();
}

void TerminalSession::FolderTracking::applyAnsweredNotes()
{
    for (;;) {
        while (!notes.isEmpty() && notes.constFirst().id) {
            const Note next = notes.takeFirst();
            apply(next, *next.id);
        }
        if (notes.isEmpty()) {
            lookUpTimer.stop();
            return;
        }
        const Note &first = notes.constFirst();
        if (!first.lookUpDeadline.hasExpired()) {
            lookUpTimer.start(int(std::max<qint64>(1, first.lookUpDeadline.remainingTime())));
            return;
        }
        // Its file system does not answer: what came after it goes ahead. A
        // folder sent is taken by its path meanwhile, since the reports
        // after it must be told from the pane's own change coming back.
        Note late = notes.takeFirst();
        if (late.sent)
            apply(late, DirectoryId{});
        lateNotes.append(std::move(late));
        if (lateNotes.size() > maxLateNotes)
            lateNotes.removeFirst();
    }
}

void TerminalSession::FolderTracking::apply(const Note &next, const DirectoryId &id)
{
    lastAppliedNumber = next.number;
    if (next.done) {
        if (next.shell == shellNumber)
            requestDone(next.request);
    } else if (next.sent)
        applySent(next.path, id, next.request);
    else if (next.shell == shellNumber)
        applyReport(next.path, id, next.mustExist);
}

void TerminalSession::FolderTracking::applyLate(const Note &late, const DirectoryId &id)
{
    if (late.shell != shellNumber)
        return;
    if (late.sent) {
        // Compared by directory from now on, while it is still the folder sent last.
        if (lastSentDirectory == late.path && !lastSentId.valid)
            lastSentId = id;
        return;
    }
    // A report answered late counts only while it is still the newest news:
    // once anything after it has been applied, the shell has moved on.
    if (lastAppliedNumber > late.number)
        return;
    apply(late, id);
}

void TerminalSession::FolderTracking::applyReport(const QString &path, const DirectoryId &id, bool mustExist)
{
    if (mustExist && !id.valid)
        return; // gone meanwhile (the kernel then adds " (deleted)")
    if (!startLeft && !startPath.isEmpty()) {
        if (path != startPath && !(id.valid && id == startId))
            startLeft = true; // moved: by the user, or by a request
        else if (paneElsewhere)
            return;
    }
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
    // Applied from inside the terminal's output processing at times: the
    // session answers from the event loop, as it does the terminal's notices.
    QMetaObject::invokeMethod(
        q, [session = q, reported] { session->handleFolderReport(reported); }, Qt::QueuedConnection);
}

void TerminalSession::FolderTracking::applySent(const QString &path, const DirectoryId &id, quint64 request)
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

void TerminalSession::FolderTracking::requestDone(quint64 request)
{
    QMetaObject::invokeMethod(
        q, [session = q, request] { session->handleRequestCarriedOut(request); }, Qt::QueuedConnection);
    // The shell has carried out the last folder request (or a newer one):
    // whatever folder it is in from here on is where the request took it or
    // where the user went since, so the next look reports it even when it is
    // the folder reported before the request.
    if (lastSentRequest == 0 || request < lastSentRequest)
        return;
    lastSentRequest = 0;
    lastSentReached = true;
    startLeft = true;
    passedThrough.clear();
    hasReported = false;
    lastReportedPath.clear();
    lastReportedId = {};
}

TerminalSession::TerminalSession(QObject *parent)
    : QObject(parent)
    , m_folders(std::make_unique<FolderTracking>(this))
    , m_terminal(std::make_unique<TerminalEmulator>())
{
    TerminalEmulator *terminal = m_terminal.get();
    // The terminal reports from inside its output processing: every notice is
    // answered later from the event loop, and dropped when the session is gone.
    // Folder reports and the hook's word are only noted at once, in order with
    // the output (a folder the pane sends afterwards must not overtake them);
    // what they lead to comes from the event loop too.
    connect(terminal, &TerminalEmulator::titleChanged, this, &TerminalSession::handleTitle, Qt::QueuedConnection);
    connect(terminal, &TerminalEmulator::requestCarriedOut, this,
            [this](quint64 request) { m_folders->noteRequestDone(request); });
    connect(terminal, &TerminalEmulator::currentDirectoryReported, this,
            [this](const QString &path, const QString &shellLink) { m_folders->noteReported(path, shellLink); });
    connect(terminal, &TerminalEmulator::processTerminated, this, &TerminalSession::handleTermination,
            Qt::QueuedConnection);
    connect(terminal, &TerminalEmulator::outputProcessed, this, &TerminalSession::sendPendingDirectory,
            Qt::QueuedConnection);
    connect(terminal, &TerminalEmulator::shellHookAnnounced, this, &TerminalSession::handleShellHook,
            Qt::QueuedConnection);
    connect(terminal, &TerminalEmulator::processStarted, this, &TerminalSession::handleStarted, Qt::QueuedConnection);
    connect(terminal, &TerminalEmulator::inputDropped, this, &TerminalSession::noteStartWaiting, Qt::QueuedConnection);

    m_startNotice = new QTimer(this);
    m_startNotice->setSingleShot(true);
    m_startNotice->setInterval(startNoticeMs);
    connect(m_startNotice, &QTimer::timeout, this, &TerminalSession::noteStartWaiting);

    m_pendingPoll = new QTimer(this);
    m_pendingPoll->setInterval(pendingPollMs);
    connect(m_pendingPoll, &QTimer::timeout, this, &TerminalSession::sendPendingDirectory);

    m_repeatSignal = new QTimer(this);
    m_repeatSignal->setSingleShot(true);
    connect(m_repeatSignal, &QTimer::timeout, this, &TerminalSession::repeatSignal);
}

TerminalSession::~TerminalSession() = default;

void TerminalSession::setFontSize(qreal points)
{
    if (points <= 0 || points == m_fontSize)
        return;
    m_fontSize = points;
    Q_EMIT fontSizeChanged(points);
}

void TerminalSession::start(const QString &folder)
{
    // A shell whose end is still on its way to us counts as ended.
    if (m_isRunning && m_terminal->isProcessRunning()) {
        changeDirectory(folder);
        return;
    }
    m_hasPendingDirectory = false;
    m_pendingDirectory.clear();
    m_pendingPoll->stop();
    m_hookReady = false;
    m_requestMade = false;
    m_lastReportedDirectory.clear();
    m_unansweredRequest = 0;
    m_carriedOutRequest = 0;
    m_repeatSignal->stop();

    QString startFolder = folder;
    if (holdsUnreadableName(folder)) {
        startFolder = fallbackStartFolder();
        m_terminal->feedOutput("quillon: the shell starts in " + printablePath(startFolder)
                               + ": it cannot enter the folder " + printablePath(folder)
                               + ", whose name is not valid text\r\n");
    }

    // Without a private folder for its start-up files the shell runs with the
    // user's own files and no hook; it then gets no folder changes at all.
    m_integration = std::make_unique<ZshIntegration>();
    if (!m_integration->prepare())
        m_integration.reset();
    QStringList environment = shellEnvironment(processEnvironment(), startFolder);
    if (m_integration)
        environment = m_integration->environment(environment);
    m_folders->newShell();
    m_folders->startedIn(startFolder);
    // The pane shows the folder asked for: a shell that could not start there
    // is where it started, not where the user went, and leaves the pane
    // where it is.
    m_folders->paneElsewhere = startFolder != folder;
    const bool started
        = m_terminal->startProcess(shellExecutable(), shellArguments(), environment, shellArgv0(), startFolder);
    m_terminal->setShellHookToken(started && m_integration ? m_integration->token() : QByteArray());
    if (!started) {
        // No child exists, so no end will ever be reported for it.
        enterEndedState();
        return;
    }
    setRunning(true);
    setTitle(runningTitle);
    // The shell enters its folder on its own way to start, off this thread;
    // on a mount that does not answer that takes as long as the mount does.
    m_startFolder = startFolder;
    m_startNoted = false;
    if (m_terminal->isProcessStarting())
        m_startNotice->start();
}

void TerminalSession::noteStartWaiting()
{
    if (!m_isRunning || m_startNoted || !m_terminal->isProcessStarting())
        return;
    // Said once per start: what the terminal waits for, and that what is
    // typed meanwhile goes nowhere (it would reach the shell long after,
    // answered by nothing on the screen).
    m_startNoted = true;
    m_startNotice->stop();
    setTitle(startingTitle);
    m_terminal->feedOutput("quillon: waiting for the folder " + printablePath(m_startFolder)
                           + " to answer; keys typed until the shell starts are not sent\r\n");
}

void TerminalSession::handleStarted()
{
    m_startNotice->stop();
    // A title the shell set meanwhile stays.
    if (m_isRunning && m_title == startingTitle)
        setTitle(runningTitle);
}

void TerminalSession::changeDirectory(const QString &folder)
{
    if (!m_isRunning)
        return;
    m_folders->paneElsewhere = folder != m_folders->startPath;
    if (holdsUnreadableName(folder)) {
        // Refused like any command on such a name; an earlier request that
        // waits is dropped too, since the pane no longer shows its folder.
        m_hasPendingDirectory = false;
        m_pendingDirectory.clear();
        m_pendingPoll->stop();
        return;
    }
    if (isLastReportedFolder(folder) && !hasUnansweredRequest()) {
        // The pane following the shell: the shell is there already.
        m_hasPendingDirectory = false;
        m_pendingDirectory.clear();
        m_pendingPoll->stop();
        return;
    }
    // While a request is on its way, the folder the shell reported last is
    // where it was, not where it will be: the shell may carry the request out
    // at any moment (at its next prompt), so this folder is sent as a request
    // of its own, which replaces the earlier one if that is still waiting.
    // Only the newest request matters while the shell is busy.
    m_pendingDirectory = folder;
    m_hasPendingDirectory = true;
    sendPendingDirectory();
}

void TerminalSession::sendPendingDirectory()
{
    if (!m_hasPendingDirectory)
        return;
    if (!m_isRunning || !m_terminal->isProcessRunning()) {
        m_hasPendingDirectory = false;
        m_pendingPoll->stop();
        return;
    }
    // No request before the shell has announced its hook; it is made then.
    if (!m_hookReady || !m_integration)
        return;
    // The signal goes to the shell only while it holds the terminal; a running
    // program gets nothing, and the shell hears of the folder when it is back.
    if (!m_terminal->isChildInForeground()) {
        if (!m_pendingPoll->isActive())
            m_pendingPoll->start();
        return;
    }
    const QString folder = m_pendingDirectory;
    m_hasPendingDirectory = false;
    m_pendingDirectory.clear();
    m_pendingPoll->stop();
    PtyProcess *process = m_terminal->process();
    if (!process)
        return;
    const quint64 request = m_integration->writeRequest(folder);
    if (request == 0)
        return;
    m_requestMade = true;
    // The shell is on its way elsewhere: its earlier report no longer says
    // where it is, and a request for that folder must go out again.
    m_lastReportedDirectory.clear();
    m_folders->noteSent(folder, request);
    process->sendSignal(SIGURG);
    m_unansweredRequest = request;
    m_repeats = 0;
    m_repeatSignal->start(repeatSignalFirstMs);
}

bool TerminalSession::hasPendingFolderNotes() const
{
    return !m_folders->notes.isEmpty();
}

void TerminalSession::setLastSentFolderForTesting(const QString &folder, quint64 request)
{
    m_folders->noteSent(folder, request);
}

void TerminalSession::setFolderLookUpTimeoutForTesting(int ms)
{
    m_folders->lookUpTimeoutMs = ms;
}

bool TerminalSession::hasUnansweredRequest() const
{
    return m_unansweredRequest != 0 && m_carriedOutRequest < m_unansweredRequest;
}

void TerminalSession::handleRequestCarriedOut(quint64 request)
{
    // Seen in order with the reports: a folder reported before this was where
    // the shell was before the request, so it no longer says where it is;
    // the next report does.
    m_carriedOutRequest = std::max(m_carriedOutRequest, request);
    m_lastReportedDirectory.clear();
}

void TerminalSession::repeatSignal()
{
    // A signal that comes while the shell finishes a command is kept by the
    // hook for the moment its line editor waits at the next prompt; where the
    // hook cannot arrange that, it only marks the change as due at the prompt
    // after, which may not come until the user runs another command. So the
    // signal is given again until the hook says it carried the request out (a
    // few times, further apart each time). At a prompt with text typed it
    // changes nothing, as the first one did, and once the hook has carried
    // the request out (its word may still be on its way here) it does nothing.
    if (!m_isRunning || !hasUnansweredRequest())
        return;
    if (++m_repeats > repeatSignalTimes)
        return;
    if (m_terminal->isChildInForeground()) {
        if (PtyProcess *process = m_terminal->process())
            process->sendSignal(SIGURG);
    }
    m_repeatSignal->start(repeatSignalFirstMs << m_repeats);
}

void TerminalSession::handleShellHook()
{
    if (!m_isRunning || !m_integration)
        return;
    m_hookReady = true;
    sendPendingDirectory();
}

bool TerminalSession::isLastReportedFolder(const QString &folder) const
{
    // By text alone: the pane follows a report by navigating to the reported
    // path itself, and the terminal already gives a report of the folder last
    // sent under that folder's path. A second path to the same directory (a
    // link) only sends the shell where it is. No stat here: it would wait on
    // the GUI thread for a mount that does not answer.
    return !m_lastReportedDirectory.isEmpty() && folder == m_lastReportedDirectory;
}

void TerminalSession::handleTitle(const QString &text)
{
    setTitle(text.isEmpty() ? runningTitle : text);
}

void TerminalSession::handleFolderReport(const QString &path)
{
    if (path.isEmpty())
        return;
    m_lastReportedDirectory = path;
    if (onDirectoryChange)
        onDirectoryChange(path);
}

void TerminalSession::handleTermination()
{
    // The end of an earlier shell, reported after a new one was started.
    if (m_terminal->isProcessRunning())
        return;
    enterEndedState();
}

void TerminalSession::enterEndedState()
{
    m_hookReady = false;
    m_requestMade = false;
    m_integration.reset();
    m_hasPendingDirectory = false;
    m_pendingDirectory.clear();
    m_pendingPoll->stop();
    m_unansweredRequest = 0;
    m_repeatSignal->stop();
    m_startNotice->stop();
    setRunning(false);
    setTitle(endedTitle);
}

void TerminalSession::setRunning(bool running)
{
    m_isRunning = running;
    Q_EMIT isRunningChanged(running);
}

void TerminalSession::setTitle(const QString &title)
{
    m_title = title;
    Q_EMIT titleChanged(title);
}

QString TerminalSession::programName()
{
    return QStringLiteral("Quillon");
}

QString TerminalSession::programVersion()
{
    return QStringLiteral(QUILLON_VERSION);
}

QStringList TerminalSession::processEnvironment()
{
    QStringList entries;
    for (char **entry = ::environ; entry && *entry; ++entry)
        entries.append(PathNames::fromDisk(*entry)); // given back byte for byte to the shell
    return entries;
}

QStringList TerminalSession::shellEnvironment(const QStringList &inherited, const QString &folder)
{
    // Keyed by the name's UTF-8 bytes: byte order is Unicode code point order.
    std::map<QByteArray, QString> byName;
    for (const QString &entry : inherited) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        byName.emplace(entry.left(eq).toUtf8(), entry); // the first of duplicate names wins, as with getenv
    }
    byName.erase("TERM_SESSION_ID");
    // zsh trusts PWD only when it names its current folder; a stale one makes it
    // walk up with chdir("..") while it starts, and the folder it seems to be
    // in for that moment is not the pane's.
    if (!folder.isEmpty())
        byName.insert_or_assign("PWD", QStringLiteral("PWD=") + folder);
    byName.insert_or_assign("TERM", QStringLiteral("TERM=xterm-256color"));
    byName.insert_or_assign("COLORTERM", QStringLiteral("COLORTERM=truecolor"));
    // Tools read these to pick the features of the terminal they name.
    byName.insert_or_assign("TERM_PROGRAM", QStringLiteral("TERM_PROGRAM=") + programName());
    byName.insert_or_assign("TERM_PROGRAM_VERSION", QStringLiteral("TERM_PROGRAM_VERSION=") + programVersion());
    QStringList result;
    result.reserve(qsizetype(byName.size()));
    for (const auto &[name, entry] : byName)
        result.append(entry);
    return result;
}

#include "moc_TerminalSession.cpp"
