#include "app/AppState.h"
#include "app/ApplicationOpenCoordinator.h"
#include "app/PrivacyAccessService.h"
#include "app/QuillonApp.h"
#include "app/QuillonApplicationDelegate.h"
#include "find/SearchSheet.h"
#include "pane_views/SymbolIcon.h"
#include "platform/LibraryThreads.h"
#include "platform/MemoryAdvice.h"
#include "platform/PathNames.h"
#include "platform/ProcessLimits.h"
#include "platform/SingleInstance.h"
#include "platform/UserDefaults.h"
#include "window/ContentView.h"
#include "window/FavoritesOverlayView.h"
#include "window/FolderAssociationService.h"
#include "window/FunctionKeyBar.h"
#include "window/MainWindow.h"
#include "window/OpenWithBar.h"
#include "window/SettingsWindow.h"
#include "window/ShortcutGuideView.h"

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int terminationSockets[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(terminationSockets[1], &byte, 1);
}

// The end of a desktop session (SIGTERM, SIGHUP) or Ctrl+C in the starting
// terminal quits the way the Quit command does, so copies still running stop
// at a safe point and leave no hidden temporary behind.
void quitOnTerminationSignals(QCoreApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, terminationSockets) != 0)
        return;
    auto *notifier = new QSocketNotifier(terminationSockets[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(terminationSockets[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {
    };
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(signal, &action, nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    MemoryAdvice::limitHeaps();
    ProcessLimits::raiseOpenFileLimit();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillon"));
    QApplication::setOrganizationName(QStringLiteral("Quillon"));
    QApplication::setDesktopFileName(QStringLiteral("quillon"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/quillon.svg")));
    SymbolIcon::installFallbackTheme();

    // The items the desktop opened with the application (Exec=quillon %U),
    // read from argv once Qt took its own options out of it, and the folder
    // they are relative to, both decoded as listings decode names: a name
    // that is not valid UTF-8 names its own item, never a look-alike.
    const QStringList arguments = ApplicationOpenCoordinator::decodedArguments(argc, argv);
    const QString workingDirectory = PathNames::workingFolder();

    // Every argument that names nothing to open is reported, also by the
    // first start (which opens its window all the same).
    const ApplicationOpenCoordinator::StartItems items
        = ApplicationOpenCoordinator::startItems(arguments, workingDirectory);
    for (const QString &problem : items.problems)
        std::fprintf(stderr, "%s\n", PathNames::toDisk(problem).constData()); // an argument as it was given

    // One Quillon per user: a later start hands its items, or a plain reopen,
    // to the running one and ends here. A later start whose arguments name
    // nothing that can be opened hands nothing over and fails.
    SingleInstance instance;
    if (!instance.tryBecomePrimary()) {
        if (items.paths.isEmpty() && !items.problems.isEmpty())
            return 1;
        if (instance.sendToPrimary(items.paths))
            return 0;
    }

    // The threads GLib, GIO and Qt's painting would otherwise make on first
    // use, where a process limit reached by then would end the program or
    // leave its window waiting for ever.
    LibraryThreads::start();

    QuillonApplicationDelegate delegate;
    QObject::connect(&instance, &SingleInstance::received, &delegate, &QuillonApplicationDelegate::openPaths);
    QObject::connect(&instance, &SingleInstance::reopenRequested, &delegate, &QuillonApplicationDelegate::reopen);
    QApplication::setQuitOnLastWindowClosed(delegate.applicationShouldTerminateAfterLastWindowClosed());

    // Opened before the state exists: they wait in the coordinator, and the
    // state shows them in the left pane while it is being created.
    QList<QUrl> opened;
    for (const QString &path : items.paths)
        opened.append(PathNames::fileUrl(path));
    if (!opened.isEmpty())
        delegate.openURLs(opened);

    quitOnTerminationSignals(app);
    const std::shared_ptr<UserDefaults> defaults = UserDefaults::standard();
    AppState state(defaults);

    // Showing the window runs its start-up task: the reopen handler, both
    // listings, onboarding, the focus and the keyboard monitor. Closing it
    // quits.
    MainWindow window(state);
    window.setSheetFactory(MainWindow::SheetKind::shortcutGuide, [&state](QWidget *parent) -> QDialog * {
        const std::optional<ShortcutGuidePresentation> presentation = state.shortcutGuidePresentation();
        if (!presentation)
            return nullptr;
        return new ShortcutGuideView(
            *presentation, [&state] { state.finishShortcutGuide(); }, parent);
    });
    InterfaceScale &scale = window.contentView()->scale();
    window.setTopBar(new OpenWithBar(state, scale));
    window.setBottomBar(new FunctionKeyBar(state, scale));
    window.setSheetFactory(MainWindow::SheetKind::favorites,
                           [&state](QWidget *parent) -> QDialog * { return new FavoritesOverlayView(state, parent); });
    window.setSheetFactory(MainWindow::SheetKind::search, [&state, &scale](QWidget *parent) -> QDialog * {
        return new SearchSheet(state, scale, parent);
    });
    window.setSettingsWindowFactory([&state, &instance, defaults](QWidget *parent) -> QWidget * {
        SettingsWindow::Services services;
        // The same store as the state's: the folder-viewer role taken is
        // remembered there.
        services.folderAssociation = FolderAssociationService::Environment::system(defaults);
        services.relaunch = [&instance, defaults]() -> std::optional<QString> {
            // The new instance reads what this one stored: write it out first.
            defaults->sync();
            if (const auto error = PrivacyAccessService::relaunch(&instance))
                return error->description;
            return std::nullopt;
        };
        return new SettingsWindow(state, services, parent);
    });
    QuillonApp menus(state, &delegate);
    menus.setSettingsOpener([&window] { window.showSettingsWindow(); });
    menus.buildMenuBar(&window);
    window.show();

    // A copy or move still running at quit stops at its next safe point, so
    // no partial item is left under a real name: the operation center does
    // that on aboutToQuit itself, waiting a bounded time for its workers.

    QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });
    const int status = QApplication::exec();
    ApplicationOpenCoordinator::shared().reopenWindowHandler = nullptr;
    ApplicationOpenCoordinator::shared().setHandler(nullptr);
    return status;
}
