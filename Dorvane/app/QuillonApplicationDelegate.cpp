#include "app/QuillonApplicationDelegate.h"

#include "app/ApplicationOpenCoordinator.h"
#include "platform/PathNames.h"
#include "platform/Updater.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QWindow>

QString QuillonApplicationDelegate::windowIdentifier()
{
    return QStringLiteral("quillon");
}

QString QuillonApplicationDelegate::testConfigurationVariable()
{
    return QStringLiteral("XCTestConfigurationFilePath");
}

QuillonApplicationDelegate::QuillonApplicationDelegate(QObject *parent)
    : QuillonApplicationDelegate(
        ApplicationOpenCoordinator::shared(),
        [](QObject *owner) -> Updater * { return new PackageManagerUpdater(owner); }, parent)
{
}

QuillonApplicationDelegate::QuillonApplicationDelegate(ApplicationOpenCoordinator &coordinator,
                                                       UpdaterFactory updaterFactory, QObject *parent)
    : QObject(parent)
    , m_coordinator(coordinator)
    , m_updaterFactory(std::move(updaterFactory))
{
}

QuillonApplicationDelegate::~QuillonApplicationDelegate()
{
    // The answer has no parent window; it goes with the delegate.
    delete m_updateAnswer.data();
}

void QuillonApplicationDelegate::applicationDidFinishLaunching()
{
    // Presence alone counts: qgetenv() would take an empty value for absence.
    if (qEnvironmentVariableIsSet(testConfigurationVariable().toLocal8Bit().constData()))
        return;
    if (m_updater || !m_updaterFactory)
        return;
    m_updater = m_updaterFactory(this);
    if (!m_updater)
        return;
    connect(m_updater.data(), &Updater::willShowUpdate, this, &QuillonApplicationDelegate::updaterWillShowUpdate);
    connect(m_updater.data(), &Updater::answered, this, &QuillonApplicationDelegate::showUpdateAnswer);
    m_updater->start();
    m_updater->checkForUpdatesInBackground();
}

void QuillonApplicationDelegate::openURLs(const QList<QUrl> &urls)
{
    if (!urls.isEmpty()) {
        if (const auto &handler = m_coordinator.handler())
            handler(urls);
        else
            m_coordinator.appendPending(urls);
    }
    showQuillonWindow();
}

void QuillonApplicationDelegate::openPaths(const QStringList &paths)
{
    QList<QUrl> urls;
    urls.reserve(paths.size());
    for (const QString &path : paths)
        urls.append(PathNames::fileUrl(path));
    openURLs(urls);
}

void QuillonApplicationDelegate::reopen()
{
    // Starting an application that runs already brings it forward; the rest
    // is the reopen answer's.
    const bool visible = hasVisibleWindows();
    if (visible)
        activateApplication();
    applicationShouldHandleReopen(visible);
}

bool QuillonApplicationDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    if (!hasVisibleWindows)
        showQuillonWindow();
    return true;
}

void QuillonApplicationDelegate::checkForUpdates(QObject *sender)
{
    activateApplication();
    if (m_updater)
        m_updater->checkForUpdates(sender);
}

void QuillonApplicationDelegate::updaterWillShowUpdate(bool handlesShowing)
{
    if (handlesShowing)
        activateApplication();
}

QString QuillonApplicationDelegate::updateAnswerTitle()
{
    return QStringLiteral("Check for Updates");
}

QMessageBox *QuillonApplicationDelegate::updateAnswerBox() const
{
    return m_updateAnswer;
}

void QuillonApplicationDelegate::showUpdateAnswer(Updater::Outcome outcome, const QString &text)
{
    // One answer at a time: asking again brings the open one forward.
    if (!m_updateAnswer) {
        m_updateAnswer = new QMessageBox(QMessageBox::Information, updateAnswerTitle(), QString(), QMessageBox::Ok);
        m_updateAnswer->setTextFormat(Qt::PlainText);
        m_updateAnswer->setAttribute(Qt::WA_DeleteOnClose);
        m_updateAnswer->setModal(false);
    }
    m_updateAnswer->setIcon(outcome == Updater::Outcome::failed ? QMessageBox::Warning : QMessageBox::Information);
    m_updateAnswer->setText(text);
    m_updateAnswer->show();
    m_updateAnswer->raise();
    m_updateAnswer->activateWindow();
}

QList<QWidget *> QuillonApplicationDelegate::windows() const
{
    if (m_windows)
        return m_windows();

    // topLevelWidgets() comes from a hash; order the windows that have a
    // native window as the windowing system knows them (creation order), and
    // those never shown after them.
    QList<QWidget *> widgets = QApplication::topLevelWidgets();
    QList<QWidget *> ordered;
    ordered.reserve(widgets.size());
    const QList<QWindow *> nativeWindows = QGuiApplication::topLevelWindows();
    for (QWindow *window : nativeWindows) {
        for (QWidget *widget : std::as_const(widgets)) {
            if (widget->windowHandle() == window) {
                ordered.append(widget);
                break;
            }
        }
    }
    for (QWidget *widget : std::as_const(widgets)) {
        if (!ordered.contains(widget))
            ordered.append(widget);
    }
    return ordered;
}

bool QuillonApplicationDelegate::hasVisibleWindows() const
{
    const QList<QWidget *> all = windows();
    for (QWidget *widget : all) {
        if (widget->isWindow() && widget->isVisible() && !widget->isMinimized() && canBecomeMainWindow(widget))
            return true;
    }
    return false;
}

bool QuillonApplicationDelegate::canBecomeMainWindow(const QWidget *widget)
{
    // Dialogs, menus, tool tips and helper widgets never are.
    return widget->isWindow() && qobject_cast<const QMainWindow *>(widget) != nullptr;
}

void QuillonApplicationDelegate::bringToFront(QWidget *window)
{
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

void QuillonApplicationDelegate::activateApplication()
{
    // On this desktop an application comes forward through one of its
    // windows: the active one, else the first main window on screen. Hidden
    // windows stay hidden.
    QWidget *target = QApplication::activeWindow();
    if (!target) {
        const QList<QWidget *> all = windows();
        for (QWidget *widget : all) {
            if (widget->isVisible() && canBecomeMainWindow(widget)) {
                target = widget;
                break;
            }
        }
    }
    if (target) {
        target->raise();
        target->activateWindow();
    }
    Q_EMIT activated();
}

void QuillonApplicationDelegate::showQuillonWindow()
{
    activateApplication();

    const QList<QWidget *> all = windows();
    for (QWidget *widget : all) {
        if (widget->isWindow() && widget->objectName().contains(windowIdentifier(), Qt::CaseSensitive)) {
            bringToFront(widget);
            return;
        }
    }
    for (QWidget *widget : all) {
        if (canBecomeMainWindow(widget)) {
            bringToFront(widget);
            return;
        }
    }
    if (m_coordinator.reopenWindowHandler)
        m_coordinator.reopenWindowHandler();
}

// Compiled here rather than in the shared moc unit, so linking this file
// pulls in no other class's meta-object code.
#include "moc_QuillonApplicationDelegate.cpp"
