#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <memory>

class QSocketNotifier;

// One child process on a pseudo-terminal. The master side is read by a thread
// of its own and the output handed to the GUI thread by a queued call; the
// child's end is noticed through a pidfd (or SIGCHLD where pidfd_open is
// missing) and reported once, after its last output.
class PtyProcess : public QObject
{
    Q_OBJECT
public:
    explicit PtyProcess(QObject *parent = nullptr);
    ~PtyProcess() override; // hangs up the pty; the child gets SIGHUP

    // Starts `executable` with argv = [argv0, arguments...], exactly the given
    // environment texts ("NAME=value") and the working folder, on a new pty of
    // the given size. Returns false when the pty or a thread cannot be had
    // (nothing runs then) or while a child still runs or starts.
    //
    // The child is made on a thread of its own, not on the caller's: until it
    // runs its program the thread that makes it waits, and entering the
    // working folder waits for as long as the folder's file system takes (a
    // mount whose server is gone: for ever). So the process starts out
    // starting (isStarting()); started() says when the child runs its program
    // (or has ended trying), and only then is its pid known. When the child
    // cannot be made at all, finished(-1) comes instead.
    //
    // A working folder that cannot be entered is reported on the terminal and
    // the child starts in $HOME (from the given environment), else in "/".
    // When exec fails the reason is written to the terminal and the child
    // ends with exit code 127.
    bool start(const QString &executable, const QStringList &arguments, const QStringList &environment,
               const QString &argv0, const QString &workingDirectory, int columns, int rows);

    // True from a successful start() until finished(), while starting too.
    bool isRunning() const;
    // Started, but the child has not yet run its program: it may be waiting
    // for its working folder. Bytes written meanwhile wait in the pty and are
    // read by the program once it runs, so TerminalEmulator writes none then:
    // it drops the keys typed while the child starts.
    bool isStarting() const;
    // The child's pid; -1 while starting and once it has ended.
    pid_t pid() const;
    int masterFd() const;

    // Writes bytes to the child's input; bytes that cannot be written at once are
    // queued and flushed when the pty is writable again (never blocks the GUI).
    void write(const QByteArray &bytes);
    void resize(int columns, int rows);
    // While paused the pty is not read: output waits in the kernel and a child
    // writing more blocks until reading resumes. For a reader that has fallen
    // behind; the end of the child is still noticed.
    void setReadingPaused(bool paused);

    // True when the child itself is the pty's foreground process group, i.e. the
    // shell sits at its prompt and no program it started owns the terminal.
    bool isChildInForeground() const;

    // Sends `signo` to the child alone (not to its process group). False when
    // no child runs. The child is reaped only by us, so its pid is still its own.
    bool sendSignal(int signo);

    // The child's current folder as the kernel knows it (the text of
    // /proc/<pid>/cwd), or an empty string when it cannot be read. Never
    // touches the folder's file system; a folder removed under the child
    // reads as "<path> (deleted)", which names nothing there.
    QString currentDirectory() const;

    // Tests only: makes start() use the SIGCHLD path instead of a pidfd.
    static void setPidfdDisabledForTesting(bool disabled);
    // Tests only: the child enters its working folder by calling `step`
    // instead of chdir(2) (nullptr restores it); taken at start(). It runs in
    // the child, which until it runs its program shares our memory and may
    // only make async-signal-safe calls.
    using WorkingFolderStep = int (*)(const char *folder);
    static void setWorkingFolderStepForTesting(WorkingFolderStep step);

Q_SIGNALS:
    // The child runs its program (or has ended before it could): its pid is
    // known from now on. Once per start, before finished().
    void started();
    // Output in arrival order, up to 64 KiB per signal.
    void outputReceived(const QByteArray &bytes);
    // Once per child, after its remaining output: the exit status, 128 + the
    // signal number when a signal ended it, -1 when unknown. The pty is closed
    // by then (isRunning() is false).
    void finished(int exitCode);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
