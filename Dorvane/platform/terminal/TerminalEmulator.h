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
// current folder, the shell hook's announcement), passed on as they come:
// which of them are news is for the owner of the shell to say. Views draw its
// screen and send it keys; they may come and go while the child keeps
// running. It knows no widgets. GUI thread only.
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
    // caller sees the same end as when the child exits at once. The child
    // starts late when its working folder does not answer: until
    // processStarted() it is starting, and what would be typed into it is
    // dropped, not kept for it (inputDropped()): keys typed at a terminal that
    // shows nothing yet were not meant for whatever runs once it does.
    bool startProcess(const QString &executable, const QStringList &arguments, const QStringList &environment,
                      const QString &argv0, const QString &workingDirectory);
    // A child is running or starting.
    bool isProcessRunning() const;
    // The child has not run its program yet (see startProcess).
    bool isProcessStarting() const;
    // The running process, or nullptr; owned by the emulator.
    PtyProcess *process() const;

    // Bytes to the child's input, as if typed (dropped while it is starting).
    void send(const QByteArray &bytes);
    // Sends the bytes the screen produced for keys, mouse and replies.
    void flushInput();
    // Those bytes before they are sent (a view may adjust what a key made).
    QByteArray &pendingInput();
    // True while the child (the shell) is the pty's foreground process group.
    bool isChildInForeground() const;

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
    void titleChanged(const QString &title);
    // The child's current folder as it came, an absolute path in standard
    // form: reported by the child (OSC 7; `shellLink` empty), or read from
    // the system after output (`shellLink` is then the child's own link to
    // its folder, /proc/PID/cwd: the path counts only when it exists and is
    // the folder that link leads to, since the kernel names a removed folder
    // "<path> (deleted)"). Nothing is looked at on disk here and nothing is
    // dropped: the same folder comes again and again, and a report may be
    // stale. Emitted from inside output processing, in order with
    // requestCarriedOut.
    void currentDirectoryReported(const QString &path, const QString &shellLink);
    // The child's shell announced its folder hook with the token set for it.
    void shellHookAnnounced();
    // The hook says it carried out folder request `request` (its number with
    // the hook); emitted in order with the folder reports.
    void requestCarriedOut(quint64 request);
    // The child runs its program (see startProcess).
    void processStarted();
    // Input for the child was dropped because it is still starting.
    void inputDropped();
    void processTerminated(int exitCode);
    // A batch of output has been processed; the foreground state may have changed.
    void outputProcessed();

private:
    struct Private;
    std::unique_ptr<Private> d;
    TerminalScreen m_screen;
};
