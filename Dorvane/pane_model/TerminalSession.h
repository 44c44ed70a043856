#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QTimer;
class TerminalEmulator;
class ZshIntegration;

// The pane's shell: a login zsh in a terminal that follows the pane's folder
// both ways. The session owns the terminal (the shell's process, the emulator's
// screen and scrollback, the folder tracking) and knows no widgets: a terminal
// view draws it and may come and go. It starts the shell in a folder
// with the folder hook of ZshIntegration, asks the shell to change folder
// through that hook (nothing is ever typed into the shell's input) and turns
// the terminal's notices (title, reported folder, end of the shell) into its own
// state and a callback. GUI thread only.
class TerminalSession : public QObject
{
    Q_OBJECT
public:
    static constexpr qreal defaultFontSize = 11;

    explicit TerminalSession(QObject *parent = nullptr);
    ~TerminalSession() override; // the terminal goes with it; its shell gets SIGHUP

    // A shell started by this session is running (or starting).
    bool isRunning() const { return m_isRunning; }
    // The title to show: the shell's last title, "Terminal", "Terminal —
    // starting" while a shell that does not start at once is awaited, or
    // "Terminal — exited".
    QString title() const { return m_title; }

    // Called with the absolute path, in standard form, when the shell reports its current folder.
    std::function<void(const QString &path)> onDirectoryChange;

    // The terminal that runs the shell; made by the constructor, fixed for the session's life.
    TerminalEmulator *terminal() const { return m_terminal.get(); }

    // The font size (points) the pane view last chose; views of the session draw with it.
    qreal fontSize() const { return m_fontSize; }
    void setFontSize(qreal points);

    // Starts the shell in `folder` when none runs; otherwise changes the running
    // shell's folder. The shell reads its start-up files through the private
    // ZDOTDIR of ZshIntegration (the user's own files run unchanged); without
    // that folder it runs with no hook. When the shell cannot be started the
    // session ends at once. A folder whose name was not valid text (see
    // PathNames) cannot be named to the system: the shell starts in the home
    // folder, the terminal says where and why, and the home folder counts as
    // the folder the shell started in (below): the pane stays. Nothing here
    // waits for the folder: the shell enters it on its own way to start, and
    // on a mount that does not answer it starts only once the mount does.
    // Meanwhile the session counts as running, keys typed are dropped, and
    // once one is dropped or the wait is noticeable the terminal says what it
    // waits for and the title reads "Terminal — starting". A folder change
    // asked for meanwhile takes the shell there once its hook runs, and until
    // the shell leaves the folder it started in, a report of that folder is
    // not passed on while the pane shows another: where a late shell starts
    // never moves the pane.
    void start(const QString &folder);
    // Makes the running shell change to `folder` (used as given): the folder is
    // written to the hook's request file and the shell gets SIGURG; the hook
    // changes folder at once at an empty prompt, otherwise at the next empty one.
    // Only the newest request counts. It waits while the shell has not yet
    // announced its hook (no request is made to a shell without one) and while
    // a program other than the shell holds the terminal. A folder the shell
    // itself just reported is not sent back to it. A folder whose path holds
    // U+FFFD is refused: encoded back it would name another folder.
    void changeDirectory(const QString &folder);
    // The shell has announced its folder hook (folder changes can be made).
    bool isShellHookReady() const { return m_hookReady; }
    // Whether folders reported or sent are still waiting for their file
    // system to answer (they are applied in the order they came, but one
    // whose look-up takes longer than a few seconds holds up the later ones
    // no longer).
    bool hasPendingFolderNotes() const;
    // Tests only: how long a folder's look-up may hold up the later ones.
    void setFolderLookUpTimeoutForTesting(int ms);
    // Notes `folder` as sent to the shell with request number `request` (0:
    // none), as a folder change does; for tests of the folder reports.
    void setLastSentFolderForTesting(const QString &folder, quint64 request = 0);
    // True while a view of the session has the keyboard focus (the view says so).
    bool hasKeyboardFocus() const { return m_hasKeyboardFocus; }
    void setHasKeyboardFocus(bool hasFocus) { m_hasKeyboardFocus = hasFocus; }

    // The shell contract.
    static QString shellExecutable() { return QStringLiteral("/bin/zsh"); }
    static QStringList shellArguments() { return {QStringLiteral("-l")}; }
    static QString shellArgv0() { return QStringLiteral("-zsh"); }
    // The terminal the shell is told it runs in (TERM_PROGRAM and TERM_PROGRAM_VERSION).
    static QString programName();
    static QString programVersion();
    // `inherited` ("NAME=value" texts, e.g. the program's environment) with the
    // terminal variables set, TERM_SESSION_ID removed and PWD naming `folder`
    // (the inherited PWD is the program's folder, not the shell's), sorted by name.
    static QStringList shellEnvironment(const QStringList &inherited, const QString &folder);
    // The program's own environment as "NAME=value" texts.
    static QStringList processEnvironment();

Q_SIGNALS:
    void isRunningChanged(bool isRunning);
    void titleChanged(const QString &title);
    void fontSizeChanged(qreal points);

private:
    void setRunning(bool running);
    void setTitle(const QString &title);
    void enterEndedState();
    void sendPendingDirectory();

    void handleTitle(const QString &text);
    void handleFolderReport(const QString &path);
    void handleTermination();
    void handleShellHook();
    void handleStarted();
    void noteStartWaiting();
    bool isLastReportedFolder(const QString &folder) const;

    bool m_isRunning = false;
    QString m_title = QStringLiteral("Terminal");
    // The folders reported and sent, to tell the shell's moves from the
    // pane's own changes coming back. Made before the terminal, gone after it.
    struct FolderTracking;
    std::unique_ptr<FolderTracking> m_folders;
    std::unique_ptr<TerminalEmulator> m_terminal;
    qreal m_fontSize = defaultFontSize;
    bool m_hasKeyboardFocus = false;

    std::unique_ptr<ZshIntegration> m_integration; // of the running shell
    bool m_hookReady = false;
    // While the shell is starting: the folder it starts in, and whether the
    // terminal has said that it waits.
    QString m_startFolder;
    bool m_startNoted = false;
    QTimer *m_startNotice = nullptr;
    bool m_requestMade = false;
    QString m_lastReportedDirectory;

    QString m_pendingDirectory;
    bool m_hasPendingDirectory = false;
    QTimer *m_pendingPoll = nullptr;

    // The last request signalled, until the shell says it carried it out.
    quint64 m_unansweredRequest = 0;
    quint64 m_carriedOutRequest = 0; // the newest the hook said it carried out
    int m_repeats = 0;
    QTimer *m_repeatSignal = nullptr;
    void repeatSignal();
    bool hasUnansweredRequest() const;
    void handleRequestCarriedOut(quint64 request);
};
