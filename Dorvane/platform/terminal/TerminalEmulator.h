#pragma once

#include "platform/terminal/TerminalScreen.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class PtyProcess;

// One terminal without a view: the child process on its pty, the emulator's
// screen and scrollback, and the reports read from the child's output (title,
// current folder, the shell hook's announcement). Views draw its screen and
// send it keys; they may come and go while the child keeps running. It knows
// no widgets. GUI thread only.
//
// Output is fed to the screen in budgeted slices, a zero timer carrying the
// rest to the next turn of the event loop, so a child printing as fast as it
// can leaves time for painting and input; while the backlog is large the pty
// is not read, so the child waits instead of memory growing. After each batch
// screenUpdated() carries what changed.
class TerminalEmulator : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultScrollbackLines = 10000;

    explicit TerminalEmulator(QObject *parent = nullptr);
    ~TerminalEmulator() override; // hangs up the pty; the child gets SIGHUP

    // Starts the child (see PtyProcess::start) at the screen's size. On failure
    // returns false and emits processTerminated(-1) from the event loop, so a
    // caller sees the same end as when the child exits at once.
    bool startProcess(const QString &executable, const QStringList &arguments, const QStringList &environment,
                      const QString &argv0, const QString &workingDirectory);
    bool isProcessRunning() const;
    // The running process, or nullptr; owned by the emulator.
    PtyProcess *process() const;

    // Bytes to the child's input, as if typed.
    void send(const QByteArray &bytes);
    // Sends the bytes the screen produced for keys, mouse and replies.
    void flushInput();
    // Those bytes before they are sent (a view may adjust what a key made).
    QByteArray &pendingInput();
    // True while the child (the shell) is the pty's foreground process group.
    bool isChildInForeground() const;

    // The folder the pane last sent to the shell: a folder report that is the
    // same directory (device and inode) is reported with this path. Folders
    // sent before it are passed through on the way there; until the shell
    // reaches this one, reports of those are stale and dropped, and so is a
    // report of the folder reported last (the shell has not moved yet).
    // `request` is the request's number with the shell's folder hook: once the
    // hook says it carried out that request (or a newer one), the next report
    // is taken as it comes, the folder reported last included.
    void setLastSentDirectory(const QString &path, quint64 request = 0);
    // Whether folders reported or sent are still waiting for their file
    // system to answer (they are applied in the order they came).
    bool hasPendingFolderNotes() const;
    // The token the child's shell hook announces itself with (see
    // TerminalOutputScanner); set for each child after it is started.
    void setShellHookToken(const QByteArray &token);

    TerminalScreen &screen() { return m_screen; }
    const TerminalScreen &screen() const { return m_screen; }
    // Gives screen and pty a new size; the kernel tells the child (SIGWINCH).
    void resize(int rows, int columns);
    void clearScrollback();

    // Processes bytes as if the child had written them (also without a child).
    void feedOutput(QByteArrayView bytes);
    // Bytes meant for the child go to `sink` instead of the process while one
    // is set; for tests and tools.
    void setInputSink(std::function<void(const QByteArray &)> sink);

Q_SIGNALS:
    // What changed on the screen since the last batch (rows, scrollback, modes, bell).
    void screenUpdated(const TerminalScreen::Changes &changes);
    void scrollbackCleared();
    void sizeChanged(int columns, int rows);
    void titleChanged(const QString &title);
    // The child's current folder changed: its absolute path in standard form.
    void currentDirectoryReported(const QString &path);
    // The child's shell announced its folder hook with the token set for it.
    void shellHookAnnounced();
    // The hook carried out folder request `request` (the number given to
    // setLastSentDirectory); emitted in order with the folder reports.
    void requestCarriedOut(quint64 request);
    void processTerminated(int exitCode);
    // A batch of output has been processed; the foreground state may have changed.
    void outputProcessed();

private:
    struct Private;
    std::unique_ptr<Private> d;
    TerminalScreen m_screen;
};
