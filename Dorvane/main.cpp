#include "app/AppState.h"
#include "app/ApplicationOpenCoordinator.h"
#include "app/KeyboardEventMonitor.h"
#include "app/OperationCenter.h"
#include "app/QuillonApp.h"
#include "app/QuillonApplicationDelegate.h"
#include "pane_model/PaneModel.h"
#include "platform/SingleInstance.h"
#include "platform/UserDefaults.h"
#include "window/ShortcutGuideView.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QIcon>
#include <QMainWindow>
#include <QTimer>
#include <QWidget>

namespace {

// Closing the main window quits, also while another top-level window (an
// update message, a folder chooser) is still open.
class QuitOnClose : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close && event->isAccepted())
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillon"));
    QApplication::setOrganizationName(QStringLiteral("Quillon"));
    QApplication::setDesktopFileName(QStringLiteral("quillon"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/quillon.svg")));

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

    QMainWindow window;
    window.setObjectName(QuillonApplicationDelegate::windowIdentifier());
    window.setWindowTitle(QStringLiteral("Quillon"));
    window.setCentralWidget(new QWidget(&window));
    QuitOnClose quitOnClose;
    window.installEventFilter(&quitOnClose);
    window.resize(1100, 650);
    ApplicationOpenCoordinator::shared().reopenWindowHandler = [&window] {
        if (window.isMinimized())
            window.showNormal();
        else
            window.show();
        window.raise();
        window.activateWindow();
    };
    QuillonApp menus(state, &delegate);
    menus.buildMenuBar(&window);
    KeyboardEventMonitor keyboard(&state);
    keyboard.install();
    // The shortcut guide, until the main window presents its sheets itself.
    QPointer<ShortcutGuideView> guide;
    QObject::connect(&state, &AppState::shortcutGuidePresentationChanged, &window, [&state, &window, &guide] {
        const std::optional<ShortcutGuidePresentation> presentation = state.shortcutGuidePresentation();
        if (guide && !presentation)
            guide->close();
        if (guide || !presentation)
            return;
        guide = new ShortcutGuideView(*presentation, [&state] { state.finishShortcutGuide(); }, &window);
        guide->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(guide, &QDialog::finished, &state, [&state] {
            state.markOnboardingShown();
            if (state.shortcutGuidePresentation())
                state.setShortcutGuidePresentation(std::nullopt);
        });
        guide->open();
    });
    window.show();
    QTimer::singleShot(0, &state, [&state] {
        state.leftPane()->reload();
        state.rightPane()->reload();
        state.presentOnboardingIfNeeded();
    });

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
