#include "platform/terminal/PtyProcess.h"

#include "platform/PathNames.h"
#include "platform/ProcessLimits.h"
#include "platform/UniqueFd.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// How the child is watched and reaped
// -----------------------------------
// Every child gets a pidfd (pidfd_open, Linux 5.3+): it becomes readable once
// the child has ended, and a QSocketNotifier on it wakes the GUI thread. Only
// where the kernel lacks pidfd_open does a SIGCHLD handler write to a
// self-pipe; that handler chains to whatever handler was installed before it,
// so QProcess keeps working. We only ever reap our own pids (waitpid(pid)),
// never "any child".
//
// A child whose PtyProcess is destroyed while it runs gets SIGHUP (the master
// is closed) and is handed to a process-wide watcher that reaps it whenever
// it ends, so the destructor never blocks and no zombie is left behind.
//
// How the child is made
// ---------------------
// The child enters its working folder before it runs its program, and that
// chdir(2) waits for as long as the folder's file system takes: on a mount
// whose server has gone, for ever. With vfork the making thread waits for
// the child's exec, so the child is made on a thread of its own, never on
// the GUI thread; that thread hands the pid back by a queued call, through
// the watcher if the PtyProcess has gone meanwhile (the child is then hung
// up and reaped like any orphan).
//
// How the output is read
// ----------------------
// A thread of our own per child reads the master (see PtyReader). A read of
// a pty can wait inside the kernel for its flush worker to move the child's
// bytes along, tens of milliseconds on a busy machine, and the kernel hands
// out at most 4 KiB per read: on the GUI thread that was a freeze and most
// of the cost of a flood. The reader only moves bytes; the GUI thread takes
// them by a queued call.

namespace {

constexpr qsizetype readChunkBytes = 16 * 1024;
constexpr qsizetype maxReadPerActivation = 64 * 1024;
// The reader stops reading while this much waits for the GUI thread: the
// child then waits in its write, and memory stays bounded.
constexpr qsizetype maxUntakenBytes = 256 * 1024;
// Output still readable when the child has ended is drained up to this much;
// a grandchild that keeps the slave open and writes forever cannot hold us.
constexpr qsizetype maxDrainAtExit = 1024 * 1024;

bool g_pidfdDisabledForTesting = false;
int (*g_workingFolderStepForTesting)(const char *folder) = nullptr;

UniqueFd openPidfd(pid_t pid, bool allowed)
{
    if (!allowed)
        return {};
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);
        return UniqueFd(int(fd));
    }
#else
    Q_UNUSED(pid);
#endif
    return {};
}

int exitCodeFromStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status); // the shell's own convention
    return -1;
}

// --- SIGCHLD fallback -------------------------------------------------------

int g_sigchldPipe[2] = {-1, -1};
struct sigaction g_previousSigchld;

void sigchldHandler(int signo, siginfo_t *info, void *context)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(g_sigchldPipe[1], &byte, 1);
    if (g_previousSigchld.sa_flags & SA_SIGINFO) {
        if (g_previousSigchld.sa_sigaction)
            g_previousSigchld.sa_sigaction(signo, info, context);
    } else if (g_previousSigchld.sa_handler != SIG_DFL && g_previousSigchld.sa_handler != SIG_IGN) {
        g_previousSigchld.sa_handler(signo);
    }
    errno = savedErrno;
}

// Process-wide, GUI thread: reaps children whose PtyProcess is gone and runs
// the SIGCHLD fallback.
class ChildWatcher : public QObject
{
public:
    static ChildWatcher *instance()
    {
        static ChildWatcher *watcher = new ChildWatcher(); // lives until exit
        return watcher;
    }

    // Takes over a running child (and its pidfd, or none) and reaps it when it ends.
    void adoptOrphan(pid_t pid, UniqueFd pidfd)
    {
        if (reapNow(pid))
            return;
        if (!pidfd.valid()) {
            ensureSigchldPipe();
            // Asked again now that the handler is in place: a child that
            // ended in between sent its SIGCHLD to no one.
            if (reapNow(pid))
                return;
            m_orphans.append(pid);
            return;
        }
        auto *notifier = new QSocketNotifier(pidfd.get(), QSocketNotifier::Read, this);
        // Shared: a slot's functor must be copyable.
        auto owned = std::make_shared<UniqueFd>(std::move(pidfd));
        connect(notifier, &QSocketNotifier::activated, this, [notifier, pid, owned] {
            if (!reapNow(pid))
                return;
            notifier->setEnabled(false);
            notifier->deleteLater();
            owned->reset();
        });
    }

    void watch(QObject *process, std::function<void()> check)
    {
        ensureSigchldPipe();
        m_watched.insert(process, std::move(check));
        connect(process, &QObject::destroyed, this, [this, process] { m_watched.remove(process); });
    }
    void unwatch(QObject *process) { m_watched.remove(process); }

private:
    static bool reapNow(pid_t pid)
    {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        return r == pid || (r < 0 && errno == ECHILD);
    }

    void ensureSigchldPipe()
    {
        if (m_pipeNotifier)
            return;
        if (::pipe2(g_sigchldPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_sigaction = sigchldHandler;
        action.sa_flags = SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGCHLD, &action, &g_previousSigchld);
        m_pipeNotifier = new QSocketNotifier(g_sigchldPipe[0], QSocketNotifier::Read, this);
        connect(m_pipeNotifier, &QSocketNotifier::activated, this, [this] { onSigchld(); });
    }

    void onSigchld()
    {
        char buffer[256];
        while (::read(g_sigchldPipe[0], buffer, sizeof buffer) > 0) {}
        for (qsizetype i = m_orphans.size() - 1; i >= 0; --i) {
            if (reapNow(m_orphans.at(i)))
                m_orphans.removeAt(i);
        }
        // A check may finish (and destroy) its process: iterate over a copy.
        const auto checks = m_watched;
        for (auto it = checks.cbegin(); it != checks.cend(); ++it) {
            if (m_watched.contains(it.key()))
                it.value()();
        }
    }

    QSocketNotifier *m_pipeNotifier = nullptr;
    QList<pid_t> m_orphans;
    QHash<QObject *, std::function<void()>> m_watched;
};

// --- the child side -----------------------------------------------------------

// Everything the child needs, prepared before vfork: the child only makes
// async-signal-safe calls, writes nothing of ours and never returns (it runs
// on our memory until it execs or exits).
struct ChildPlan {
    int (*enterFolder)(const char *folder) = ::chdir;
    QByteArray executable;
    QByteArray workingDirectory;
    QByteArray home;
    std::vector<QByteArray> argStorage;
    std::vector<QByteArray> envStorage;
    std::vector<char *> argv;
    std::vector<char *> envp;
    int maxFd = 1024;
    long openFileLimit = -1; // the soft limit to give back to the shell, if we raised ours
};

void writeAll(int fd, const char *text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(fd, text, left);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
        text += n;
        left -= size_t(n);
    }
}

void closeFrom(int first, int maxFd)
{
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, unsigned(first), ~0U, 0) == 0)
        return;
#endif
    for (int fd = first; fd < maxFd; ++fd)
        ::close(fd);
}

[[noreturn]] void runChild(const ChildPlan &plan, int slave)
{
    // A new session whose controlling terminal is the pty.
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd <= 2; ++fd)
        ::dup2(slave, fd);
    closeFrom(3, plan.maxFd);
    // The shell's tools get the usual descriptor limit back: some still wait
    // with select(2), which cannot watch descriptors past 1,024.
    if (plan.openFileLimit >= 0) {
        struct rlimit limit;
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
            limit.rlim_cur = rlim_t(plan.openFileLimit);
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
    }

    // Handlers are reset by exec, but ignored signals and the mask survive it.
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signo = 1; signo < NSIG; ++signo)
        ::sigaction(signo, &action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    // A folder that cannot be entered (removed, no permission) still gives a
    // working shell: it says why and starts in the home folder, else in "/".
    if (!plan.workingDirectory.isEmpty() && plan.enterFolder(plan.workingDirectory.constData()) != 0) {
        const char *reason = strerrordesc_np(errno);
        writeAll(2, "quillon: cannot open the folder ");
        writeAll(2, plan.workingDirectory.constData());
        writeAll(2, ": ");
        writeAll(2, reason ? reason : "unknown error");
        writeAll(2, "\n");
        if (plan.home.isEmpty() || ::chdir(plan.home.constData()) != 0) [[maybe_unused]]
            const int ignored = ::chdir("/");
    }

    ::execve(plan.executable.constData(), plan.argv.data(), plan.envp.data());
    const char *reason = strerrordesc_np(errno);
    writeAll(2, "quillon: cannot run ");
    writeAll(2, plan.executable.constData());
    writeAll(2, ": ");
    writeAll(2, reason ? reason : "unknown error");
    writeAll(2, "\n");
    ::_exit(127);
}

// --- PtyReader ---------------------------------------------------------------

// Reads a pty master on a thread of its own into a buffer the GUI thread takes.
// The thread reads through a duplicate of the master, closed when it ends, so
// the GUI thread may close its own at any time; the pty hangs up once both are
// closed, at once after stop(). The lock is held only to move bytes and flags,
// never across a system call that may wait, so the GUI thread never waits on
// the reader. Nothing here touches Qt objects but posting the queued call.
class PtyReader
{
public:
    struct Taken {
        QByteArray bytes;
        bool closed = false;  // EIO or EOF: nobody holds the slave side any more
        bool drained = false; // drain() is done: nothing more will come
    };

    // Starts reading `master` (a duplicate is kept); `deliver` runs on
    // `receiver`'s thread by a queued call whenever bytes or news wait.
    static std::shared_ptr<PtyReader> start(int master, QObject *receiver, std::function<void()> deliver)
    {
        auto reader = std::shared_ptr<PtyReader>(new PtyReader);
        reader->m_master = UniqueFd(::fcntl(master, F_DUPFD_CLOEXEC, 0));
        reader->m_wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!reader->m_master.valid() || !reader->m_wake.valid())
            return nullptr;
        reader->m_receiver = receiver;
        reader->m_deliver = std::move(deliver);
        try {
            std::thread([reader] { reader->run(); }).detach();
        } catch (const std::system_error &) {
            return nullptr;
        }
        return reader;
    }

    // GUI thread.
    Taken take()
    {
        Taken taken;
        bool wasFull;
        {
            std::lock_guard lock(m_mutex);
            wasFull = m_bytes.size() >= maxUntakenBytes;
            taken.bytes = std::exchange(m_bytes, QByteArray());
            taken.closed = m_closed;
            taken.drained = m_drained;
            m_posted = false;
        }
        if (wasFull)
            wake();
        return taken;
    }
    void setPaused(bool paused)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_paused == paused)
                return;
            m_paused = paused;
        }
        wake();
    }
    // The child has ended: read what is still there (at most `limit` bytes,
    // paused or not), then report drained.
    void drain(qsizetype limit)
    {
        {
            std::lock_guard lock(m_mutex);
            m_drainLeft = limit;
            m_draining = true;
        }
        wake();
    }
    // No more deliveries; the thread ends and closes its duplicate.
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
            m_receiver = nullptr;
        }
        wake();
    }

private:
    PtyReader() = default;

    void wake()
    {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(m_wake.get(), &one, sizeof one);
    }

    // Reader thread.
    void run()
    {
        QByteArray chunk;
        for (;;) {
            bool readNow;
            {
                std::lock_guard lock(m_mutex);
                if (m_stopped)
                    return;
                readNow = !m_closed && !m_drained
                    && (m_draining ? m_drainLeft > 0 : !m_paused && m_bytes.size() < maxUntakenBytes);
                if (m_draining && !readNow && !m_drained) {
                    m_drained = true;
                    post();
                    continue;
                }
            }
            pollfd fds[2] = {{m_wake.get(), POLLIN, 0}, {m_master.get(), POLLIN, 0}};
            // While draining, a read that finds nothing ends the drain: no waiting.
            const bool draining = readNow && m_draining;
            if (!draining && ::poll(fds, readNow ? 2 : 1, -1) < 0 && errno != EINTR)
                return;
            if (fds[0].revents & POLLIN) {
                quint64 count;
                [[maybe_unused]] const ssize_t ignored = ::read(m_wake.get(), &count, sizeof count);
            }
            if (!readNow || (!draining && fds[1].revents == 0))
                continue;
            bool closed = false;
            bool empty = false;
            chunk.resize(maxReadPerActivation);
            qsizetype got = 0;
            while (got < chunk.size()) {
                const ssize_t n
                    = ::read(m_master.get(), chunk.data() + got, size_t(std::min(readChunkBytes, chunk.size() - got)));
                if (n > 0) {
                    got += n;
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                if (n == 0 || (n < 0 && errno != EAGAIN))
                    closed = true;
                else
                    empty = true;
                break;
            }
            std::lock_guard lock(m_mutex);
            if (m_stopped)
                return;
            m_bytes.append(chunk.constData(), got);
            m_closed = m_closed || closed;
            if (m_draining) {
                m_drainLeft -= got;
                if (empty || closed || m_drainLeft <= 0)
                    m_drained = true;
            }
            if (got > 0 || closed || m_drained)
                post();
        }
    }

    // With the lock held.
    void post()
    {
        if (m_posted || !m_receiver)
            return;
        m_posted = true;
        QMetaObject::invokeMethod(m_receiver, m_deliver, Qt::QueuedConnection);
    }

    UniqueFd m_master;
    UniqueFd m_wake;
    std::function<void()> m_deliver;
    std::mutex m_mutex;
    // Guarded by m_mutex:
    QObject *m_receiver = nullptr;
    QByteArray m_bytes;
    bool m_posted = false;
    bool m_paused = false;
    bool m_closed = false;
    bool m_draining = false;
    qsizetype m_drainLeft = 0;
    bool m_drained = false;
    bool m_stopped = false;
};

} // namespace

// --- PtyProcess -------------------------------------------------------------------

// What the thread that makes a child shares with its PtyProcess. `owner` is
// read and cleared on the GUI thread only; the making thread only carries it.
struct PtyLaunch {
    PtyProcess *owner = nullptr;
    bool pidfdAllowed = true;
};

struct PtyProcess::Private {
    PtyProcess *q;
    UniqueFd master;
    pid_t pid = -1;
    UniqueFd pidfd;
    bool running = false;  // from start() until the end is reported, starting included
    bool starting = false; // the child has not run its program yet; pid unknown
    bool pidfdAllowed = true;
    std::shared_ptr<PtyLaunch> launch;
    bool slaveClosed = false; // EIO on the master: nobody holds the slave side any more
    std::shared_ptr<PtyReader> reader;
    bool exiting = false; // reaped; its last output is being read
    int exitCode = -1;
    QSocketNotifier *writeNotifier = nullptr;
    QSocketNotifier *exitNotifier = nullptr;
    QByteArray pendingInput;
    qsizetype pendingOffset = 0; // bytes of pendingInput already written

    explicit Private(PtyProcess *owner) : q(owner) {}

    // The reader's queued call: hands over what it read, in order, then the
    // child's end once its last output is out.
    void deliverOutput()
    {
        if (!reader)
            return; // a call left from a reader already stopped
        QPointer<PtyProcess> guard(q);
        const PtyReader::Taken taken = reader->take();
        for (qsizetype at = 0; at < taken.bytes.size() && guard; at += maxReadPerActivation)
            Q_EMIT q->outputReceived(taken.bytes.mid(at, maxReadPerActivation));
        if (!guard)
            return;
        if (exiting) {
            if (taken.drained)
                completeFinish();
            return;
        }
        if (taken.closed && !slaveClosed) {
            slaveClosed = true;
            if (running)
                checkChild(); // usually the child has ended too; the pidfd tells for sure
        }
    }

    void onWritable() { flushInput(); }

    // The making thread's answer: the child runs its program (or has ended
    // trying), or it could not be made (`childPid` < 0).
    void launched(pid_t childPid)
    {
        starting = false;
        launch.reset();
        if (childPid < 0) {
            running = false;
            exitCode = -1;
            completeFinish();
            return;
        }
        pid = childPid;
        pidfd = openPidfd(pid, pidfdAllowed);
        if (pidfd.valid()) {
            exitNotifier = new QSocketNotifier(pidfd.get(), QSocketNotifier::Read, q);
            QObject::connect(exitNotifier, &QSocketNotifier::activated, q, [this] { checkChild(); });
        } else {
            ChildWatcher::instance()->watch(q, [this] { checkChild(); });
            // The child may have ended before the handler was in place.
            QMetaObject::invokeMethod(
                q, [this] { checkChild(); }, Qt::QueuedConnection);
        }
        Q_EMIT q->started();
    }

    void flushInput()
    {
        while (pendingOffset < pendingInput.size() && master.valid()) {
            const ssize_t n = ::write(master.get(), pendingInput.constData() + pendingOffset,
                                      size_t(pendingInput.size() - pendingOffset));
            if (n > 0) {
                pendingOffset += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                break;
            pendingOffset = pendingInput.size(); // EIO: nobody reads any more
        }
        if (pendingOffset == pendingInput.size()) {
            pendingInput.clear();
            pendingOffset = 0;
        } else if (pendingOffset > pendingInput.size() / 2) {
            pendingInput.remove(0, pendingOffset); // keeps the copying linear overall
            pendingOffset = 0;
        }
        if (writeNotifier)
            writeNotifier->setEnabled(!pendingInput.isEmpty());
    }

    void checkChild()
    {
        if (!running || pid <= 0)
            return;
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == 0)
            return;
        finish(r == pid ? exitCodeFromStatus(status) : -1);
    }

    // The child has been reaped: the reader hands over the output it left
    // (deliverOutput), then everything is closed and its end reported once.
    void finish(int code)
    {
        running = false;
        exiting = true;
        exitCode = code;
        if (exitNotifier)
            exitNotifier->setEnabled(false); // a pidfd stays readable
        if (reader)
            reader->drain(slaveClosed ? 0 : maxDrainAtExit);
        else
            completeFinish();
    }

    void completeFinish()
    {
        exiting = false;
        teardown();
        pid = -1;
        Q_EMIT q->finished(exitCode);
    }

    void teardown()
    {
        ChildWatcher::instance()->unwatch(q);
        if (reader) {
            reader->stop();
            reader.reset();
        }
        exiting = false;
        for (QSocketNotifier **n : {&writeNotifier, &exitNotifier}) {
            if (*n) {
                (*n)->setEnabled(false);
                delete *n;
                *n = nullptr;
            }
        }
        master.reset();
        pidfd.reset();
        pendingInput.clear();
        pendingOffset = 0;
        slaveClosed = false;
    }
};

PtyProcess::PtyProcess(QObject *parent) : QObject(parent), d(std::make_unique<Private>(this)) {}

PtyProcess::~PtyProcess()
{
    const pid_t child = d->running ? d->pid : -1;
    if (d->launch)
        d->launch->owner = nullptr; // a child still being made is hung up and reaped when it is
    UniqueFd pidfd = std::move(d->pidfd);
    d->running = false;
    d->teardown(); // closing the master hangs up the child's terminal
    if (child > 0)
        ChildWatcher::instance()->adoptOrphan(child, std::move(pidfd));
}

void PtyProcess::setPidfdDisabledForTesting(bool disabled)
{
    g_pidfdDisabledForTesting = disabled;
}

void PtyProcess::setWorkingFolderStepForTesting(WorkingFolderStep step)
{
    g_workingFolderStepForTesting = step;
}

bool PtyProcess::start(const QString &executable, const QStringList &arguments, const QStringList &environment,
                       const QString &argv0, const QString &workingDirectory, int columns, int rows)
{
    // A child that has ended but whose last output is still being handed
    // over counts as running: its end has not been reported yet. So does one
    // still being made.
    if (d->running || d->exiting)
        return false;
    d->teardown();

    // Owned by the making thread, which outlives us when the folder hangs.
    auto plan = std::make_unique<ChildPlan>();
    if (g_workingFolderStepForTesting)
        plan->enterFolder = g_workingFolderStepForTesting;
    plan->executable = PathNames::toDisk(executable);
    plan->workingDirectory = PathNames::toDisk(workingDirectory);
    plan->argStorage.push_back(PathNames::toDisk(argv0));
    for (const QString &argument : arguments)
        plan->argStorage.push_back(PathNames::toDisk(argument));
    for (const QString &entry : environment) {
        plan->envStorage.push_back(PathNames::toDisk(entry)); // the bytes the entry was read from
        if (entry.startsWith(QLatin1String("HOME=")))
            plan->home = PathNames::toDisk(entry.mid(5));
    }
    for (QByteArray &a : plan->argStorage)
        plan->argv.push_back(a.data());
    plan->argv.push_back(nullptr);
    for (QByteArray &e : plan->envStorage)
        plan->envp.push_back(e.data());
    plan->envp.push_back(nullptr);
    const long openMax = ::sysconf(_SC_OPEN_MAX);
    plan->maxFd = openMax > 0 && openMax < 65536 ? int(openMax) : 65536;
    plan->openFileLimit = ProcessLimits::originalOpenFileLimit();

    // The pty is opened close-on-exec so that no other thread's child inherits
    // it between here and fork (a leaked slave would keep the pty alive).
    // These calls ask the kernel's pty driver only, never a file system that
    // may hang.
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.valid())
        return false;
    char slaveName[128];
    if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0
        || ::ptsname_r(master.get(), slaveName, sizeof slaveName) != 0)
        return false;
    UniqueFd slave(::open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave.valid())
        return false;
    struct winsize size;
    std::memset(&size, 0, sizeof size);
    size.ws_col = (unsigned short)(columns > 0 ? columns : 80);
    size.ws_row = (unsigned short)(rows > 0 ? rows : 24);
    ::ioctl(slave.get(), TIOCSWINSZ, &size);
    struct termios modes;
    if (::tcgetattr(slave.get(), &modes) == 0) {
        modes.c_iflag |= IUTF8; // the line editor erases whole UTF-8 characters
        ::tcsetattr(slave.get(), TCSANOW, &modes);
    }

    ::fcntl(master.get(), F_SETFL, ::fcntl(master.get(), F_GETFL) | O_NONBLOCK);
    std::shared_ptr<PtyReader> reader = PtyReader::start(master.get(), this, [this] { d->deliverOutput(); });
    if (!reader)
        return false;

    auto launch = std::make_shared<PtyLaunch>();
    launch->owner = this;
    launch->pidfdAllowed = !g_pidfdDisabledForTesting;
    ChildWatcher *watcher = ChildWatcher::instance(); // made here, on the GUI thread
    try {
        std::thread([plan = std::move(plan), slave = std::move(slave), launch, watcher]() mutable {
            // vfork, not fork: fork copies the page tables of the whole process
            // (with a large scrollback, tens of milliseconds) and every page the
            // other threads then write first faults once more. The child of
            // vfork borrows our memory until its exec, which is why it only
            // makes the async-signal-safe calls of runChild on a plan prepared
            // beforehand, and never returns; only this thread waits for it.
            // Signals stay blocked on this thread, so no handler of ours runs
            // in the child, on our memory, before it has reset them.
            sigset_t all;
            sigfillset(&all);
            ::pthread_sigmask(SIG_SETMASK, &all, nullptr);
            const pid_t pid = ::vfork();
            if (pid == 0)
                runChild(*plan, slave.get());
            slave.reset();
            QMetaObject::invokeMethod(
                watcher,
                [launch, pid, watcher] {
                    if (PtyProcess *owner = launch->owner) {
                        owner->d->launched(pid);
                        return;
                    }
                    if (pid > 0) {
                        // Its PtyProcess has gone: the terminal is closed already.
                        ::kill(pid, SIGHUP);
                        watcher->adoptOrphan(pid, openPidfd(pid, launch->pidfdAllowed));
                    }
                },
                Qt::QueuedConnection);
        }).detach();
    } catch (const std::system_error &) {
        reader->stop();
        return false;
    }

    d->master = std::move(master);
    d->reader = std::move(reader);
    d->launch = std::move(launch);
    d->pidfdAllowed = d->launch->pidfdAllowed;
    d->pid = -1;
    d->running = true;
    d->starting = true;
    d->slaveClosed = false;

    d->writeNotifier = new QSocketNotifier(d->master.get(), QSocketNotifier::Write, this);
    d->writeNotifier->setEnabled(false);
    connect(d->writeNotifier, &QSocketNotifier::activated, this, [this] { d->onWritable(); });
    return true;
}

bool PtyProcess::isRunning() const
{
    return d->running;
}

bool PtyProcess::isStarting() const
{
    return d->starting;
}

pid_t PtyProcess::pid() const
{
    return d->running ? d->pid : -1;
}

int PtyProcess::masterFd() const
{
    return d->master.get();
}

void PtyProcess::write(const QByteArray &bytes)
{
    if (!d->running || !d->master.valid() || bytes.isEmpty())
        return;
    d->pendingInput.append(bytes);
    d->flushInput();
}

void PtyProcess::setReadingPaused(bool paused)
{
    if (d->reader && !d->slaveClosed)
        d->reader->setPaused(paused);
}

void PtyProcess::resize(int columns, int rows)
{
    if (!d->master.valid() || columns <= 0 || rows <= 0)
        return;
    struct winsize size;
    std::memset(&size, 0, sizeof size);
    size.ws_col = (unsigned short)columns;
    size.ws_row = (unsigned short)rows;
    ::ioctl(d->master.get(), TIOCSWINSZ, &size);
}

bool PtyProcess::isChildInForeground() const
{
    if (!d->running || d->pid <= 0 || !d->master.valid())
        return false;
    return ::tcgetpgrp(d->master.get()) == d->pid;
}

bool PtyProcess::sendSignal(int signo)
{
    if (!d->running || d->pid <= 0)
        return false;
    return ::kill(d->pid, signo) == 0;
}

QString PtyProcess::currentDirectory() const
{
    if (!d->running || d->pid <= 0)
        return QString();
    const QByteArray link = "/proc/" + QByteArray::number(d->pid) + "/cwd";
    char buffer[4096];
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    if (n <= 0 || size_t(n) >= sizeof buffer)
        return QString();
    // The link's text only: the kernel reads it from its own records, never
    // from the folder's file system. A removed folder reads as
    // "<path> (deleted)"; telling it from a folder really named so needs a
    // stat through the link, into the folder's mount, which may not answer:
    // callers do that off the GUI thread.
    // From the bytes: a folder whose name is not valid UTF-8 keeps a path of
    // its own, never its look-alike's (see PathNames).
    return PathNames::fromDisk(QByteArrayView(buffer, n));
}

#include "moc_PtyProcess.cpp"
