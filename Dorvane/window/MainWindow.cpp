#include "window/MainWindow.h"

#include "app/AppState.h"
#include "app/QuillonApplicationDelegate.h"
#include "window/ContentView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>

MainWindow::MainWindow(AppState &state, QWidget *parent) : QMainWindow(parent), m_state(state)
{
    setObjectName(QuillonApplicationDelegate::windowIdentifier());
    setWindowTitle(QStringLiteral("Quillon"));
    m_content = new ContentView(m_state, this);
    setCentralWidget(m_content);
    m_presenter = new MainWindowPresenter(m_state, *this, this);
    resize(1100, 650);
}

MainWindow::~MainWindow()
{
    delete m_settings;
}

void MainWindow::setSheetFactory(SheetKind kind, SheetFactory factory)
{
    m_presenter->setSheetFactory(kind, std::move(factory));
}

void MainWindow::setPreviewFactory(PreviewFactory factory)
{
    m_presenter->setPreviewFactory(std::move(factory));
}

void MainWindow::setTopBar(QWidget *bar)
{
    m_content->setTopBar(bar);
}

void MainWindow::setBottomBar(QWidget *bar)
{
    m_content->setBottomBar(bar);
}

void MainWindow::setSettingsWindowFactory(WindowFactory factory)
{
    m_settingsFactory = std::move(factory);
}

void MainWindow::showSettingsWindow()
{
    if (!m_settings && m_settingsFactory)
        m_settings = m_settingsFactory(this);
    if (!m_settings)
        return;
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // A window manager keeps the window at its minimum size; without one (or
    // with one that ignores the size hints) the window grows back itself.
    const QSize minimum = minimumSizeHint().expandedTo(minimumSize());
    if (width() < minimum.width() || height() < minimum.height()) {
        QPointer<MainWindow> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->resize(self->size().expandedTo(self->minimumSizeHint().expandedTo(self->minimumSize())));
        });
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    // Closing the main window quits, also while another top-level window
    // (the preview, the settings window, a folder chooser) is still open.
    if (event->isAccepted())
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

// Compiled here rather than in the shared moc unit, so this object links on its own.
#include "moc_MainWindow.cpp"
