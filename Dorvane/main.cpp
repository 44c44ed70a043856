#include "app/AppState.h"
#include "app/ApplicationOpenCoordinator.h"
#include "app/OperationCenter.h"
#include "app/QuillonApp.h"
#include "app/QuillonApplicationDelegate.h"
#include "platform/SingleInstance.h"
#include "pane_views/SymbolIcon.h"
#include "platform/UserDefaults.h"
#include "window/MainWindow.h"
#include "window/ShortcutGuideView.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillon"));
    QApplication::setOrganizationName(QStringLiteral("Quillon"));
    QApplication::setDesktopFileName(QStringLiteral("quillon"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/quillon.svg")));
    SymbolIcon::installFallbackTheme();

    // The items the desktop opened with the application (Exec=quillon %U).
    const QStringList arguments = QApplication::arguments().mid(1);
    const QString workingDirectory = QDir::currentPath();

    // One Quillon per user: a later start hands its items, or a plain reopen,
    // to the running one and ends here.
    SingleInstance instance;
    if (!instance.tryBecomePrimary()
        && instance.sendToPrimary(ApplicationOpenCoordinator::pathsFromArguments(arguments, workingDirectory)))
        return 0;

    QuillonApplicationDelegate delegate;
    QObject::connect(&instance, &SingleInstance::received, &delegate, &QuillonApplicationDelegate::openPaths);
    QObject::connect(&instance, &SingleInstance::reopenRequested, &delegate, &QuillonApplicationDelegate::reopen);
    QApplication::setQuitOnLastWindowClosed(delegate.applicationShouldTerminateAfterLastWindowClosed());

    // Opened before the state exists: they wait in the coordinator, and the
    // state shows them in the left pane while it is being created.
    const QList<QUrl> opened = ApplicationOpenCoordinator::urlsFromArguments(arguments, workingDirectory);
    if (!opened.isEmpty())
        delegate.openURLs(opened);

    AppState state(UserDefaults::standard());

    // Showing the window runs its start-up task: the reopen handler, both
    // listings, onboarding, the focus and the keyboard monitor. Closing it
    // quits.
    MainWindow window(state);
    window.setSheetFactory(MainWindow::SheetKind::shortcutGuide, [&state](QWidget *parent) -> QDialog * {
        const std::optional<ShortcutGuidePresentation> presentation = state.shortcutGuidePresentation();
        if (!presentation)
            return nullptr;
        return new ShortcutGuideView(*presentation, [&state] { state.finishShortcutGuide(); }, parent);
    });
    QuillonApp menus(state, &delegate);
    menus.setSettingsOpener([&window] { window.showSettingsWindow(); });
    menus.buildMenuBar(&window);
    window.show();

    // A copy or move still running at quit stops at its next safe point, so
    // no partial item is left under a real name.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &state,
                     [&state] { state.operationCenter()->stopAndWait(); });

    QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });
    const int status = QApplication::exec();
    ApplicationOpenCoordinator::shared().reopenWindowHandler = nullptr;
    ApplicationOpenCoordinator::shared().setHandler(nullptr);
    return status;
}
