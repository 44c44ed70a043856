#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// The hand-off for items opened from outside (the command line of a start, or a
// later start forwarded by the single-instance layer). The application delegate
// exists from the start and delivers here; the application state installs its
// handler once it exists and takes whatever arrived before it. The main window
// installs the reopen handler that opens a new main window.
//
// Only touched on the GUI thread; there is no lock.
class ApplicationOpenCoordinator
{
public:
    using Handler = std::function<void(const QList<QUrl> &)>;
    using ReopenWindowHandler = std::function<void()>;

    // The one instance of the application, made on first use.
    static ApplicationOpenCoordinator &shared();

    // A coordinator of its own (tests); the application uses shared().
    ApplicationOpenCoordinator() = default;
    ApplicationOpenCoordinator(const ApplicationOpenCoordinator &) = delete;
    ApplicationOpenCoordinator &operator=(const ApplicationOpenCoordinator &) = delete;

    // Installs the handler, replacing any earlier one; then, when URLs are
    // waiting, takes all of them (leaving none) and delivers them to the new
    // handler in one call, at once.
    void setHandler(Handler handler);
    const Handler &handler() const { return m_handler; }

    // Appends a batch that arrived while no handler was installed.
    void appendPending(const QList<QUrl> &urls);
    const QList<QUrl> &pendingURLs() const { return m_pendingURLs; }

    // Opens a new main window; set by the main window each time it comes on
    // screen, read only by the application delegate.
    ReopenWindowHandler reopenWindowHandler;

    // The items named by a start's arguments, as absolute, cleaned paths, in
    // argument order. Plain paths (relative ones resolved against
    // workingDirectory, the starting process's folder) and local file URLs are
    // kept; URLs of any other scheme or host are dropped, as are empty
    // arguments and options (arguments starting with "-" before a "--").
    static QStringList pathsFromArguments(const QStringList &arguments, const QString &workingDirectory);

    // What a start's arguments name: the items that can be opened (as
    // pathsFromArguments gives them, those that exist), and one line for the
    // user for each argument that names nothing that can be opened (missing,
    // not a local file, its question refused by PathProbe, its own check
    // not answered, or not checked since another on its file system was not
    // answered). Asks the file system about each path once, as questions of
    // PathProbe of which a few are out at a time, one per file system, and
    // waits for them two seconds at most in all: a file system that does not
    // answer holds up only the paths on it. Never aborts when the system
    // refuses a thread.
    struct StartItems {
        QStringList paths;
        QStringList problems;
    };
    static StartItems startItems(const QStringList &arguments, const QString &workingDirectory);

    // The arguments of a start (argv without the program's name), decoded by
    // the listing's rule (PathNames::fromDisk): a name that is not valid
    // UTF-8 stays that name, never a look-alike holding U+FFFD.
    static QStringList decodedArguments(int argc, const char *const *argv);

private:
    // One argument: nothing for an option or an empty argument, else its path,
    // or an empty path for a URL that names no local item.
    static std::optional<QString> pathOfArgument(const QString &argument, const QString &workingDirectory,
                                                 bool &optionsEnded);

    Handler m_handler;
    QList<QUrl> m_pendingURLs;
};
