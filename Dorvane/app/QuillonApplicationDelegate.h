#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>

#include "platform/Updater.h"

class ApplicationOpenCoordinator;
class QMessageBox;

// The application's answers to the desktop: the end of launching (the
// updater), items opened with the application, a start without items while
// running (reopen), closing the last window, and "Check for Updates…" with
// the window that shows the updater's answer.
// Lives on the GUI thread for the whole run.
class QuillonApplicationDelegate : public QObject
{
    Q_OBJECT
public:
    using UpdaterFactory = std::function<Updater *(QObject *parent)>;
    using WindowList = std::function<QList<QWidget *>()>;

    // The main window's identifier (its objectName): "quillon".
    static QString windowIdentifier();
    // The environment variable whose presence (any value, the empty text
    // included) keeps the updater from starting.
    static QString testConfigurationVariable();

    // updaterFactory defaults to the package-manager updater.
    explicit QuillonApplicationDelegate(QObject *parent = nullptr);
    QuillonApplicationDelegate(ApplicationOpenCoordinator &coordinator, UpdaterFactory updaterFactory,
                               QObject *parent = nullptr);
    ~QuillonApplicationDelegate() override;

    // Launching has finished: unless the test variable is set, creates and
    // starts the updater and asks it for a check in the background.
    void applicationDidFinishLaunching();

    // Items opened with the application: to the installed handler, else kept
    // as pending; then, in every case, the main window comes to the front.
    void openURLs(const QList<QUrl> &urls);

    // Closing the last window quits: there is no dock or menu to come back
    // from on this desktop.
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }

    // A start without items while running. Without a visible window the main
    // window comes to the front; always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);

    // "Check for Updates…": brings the application forward, then asks the
    // updater when there is one.
    void checkForUpdates(QObject *sender = nullptr);

    // The updater is about to show an update.
    void updaterWillShowUpdate(bool handlesShowing);

    // Shows the updater's answer to "Check for Updates…" in a message box
    // titled updateAnswerTitle(), as plain text, without blocking the window.
    // One at a time: a later answer replaces the text of the open one and
    // brings it forward.
    void showUpdateAnswer(Updater::Outcome outcome, const QString &text);
    // "Check for Updates".
    static QString updateAnswerTitle();
    // The answer's message box while it is open (tests).
    QMessageBox *updateAnswerBox() const;

    // Brings the main window to the front: the first window whose identifier
    // contains "quillon", else the first window that can be a main window,
    // else a new one through the coordinator's reopen handler.
    void showQuillonWindow();
    // Shows `window` (restored, if it was minimised), raises it and gives it
    // the keyboard.
    static void bringToFront(QWidget *window);

    // The updater once launching has finished; none before, or with the
    // test variable set.
    Updater *updaterController() const { return m_updater; }

    // The windows to look through, in order (tests); by default the
    // application's top-level widgets.
    void setWindowList(WindowList windows) { m_windows = std::move(windows); }

    // Whether any of those windows is shown and not minimised.
    bool hasVisibleWindows() const;

public Q_SLOTS:
    // From the single-instance layer: items handed over by a later start
    // (absolute paths), as openURLs().
    void openPaths(const QStringList &paths);
    // A later start without items: the application comes forward (its
    // visible windows raised), then applicationShouldHandleReopen().
    void reopen();

Q_SIGNALS:
    // The application was brought forward (tests and the window layer).
    void activated();

private:
    QList<QWidget *> windows() const;
    void activateApplication();
    static bool canBecomeMainWindow(const QWidget *widget);

    ApplicationOpenCoordinator &m_coordinator;
    UpdaterFactory m_updaterFactory;
    WindowList m_windows;
    QPointer<Updater> m_updater;
    QPointer<QMessageBox> m_updateAnswer;
};
