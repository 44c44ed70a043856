#pragma once

#include "window/MainWindowPresenter.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>

class AppState;
class ContentView;

// The application's one main window. Closing it quits the application.
// Other views plug in here: the bars above and below the panes, the sheets
// the presenter shows through factories, and the settings window.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    using SheetKind = MainWindowPresenter::SheetKind;
    using SheetFactory = MainWindowPresenter::SheetFactory;
    using PreviewFactory = MainWindowPresenter::PreviewFactory;
    using WindowFactory = std::function<QWidget *(QWidget *parent)>;

    explicit MainWindow(AppState &state, QWidget *parent = nullptr);
    ~MainWindow() override;

    AppState &state() const { return m_state; }
    ContentView *contentView() const { return m_content; }
    MainWindowPresenter *presenter() const { return m_presenter; }

    void setSheetFactory(SheetKind kind, SheetFactory factory);
    void setPreviewFactory(PreviewFactory factory);
    void setTopBar(QWidget *bar);
    void setBottomBar(QWidget *bar);

    // "Settings…": the settings window, made once by its factory, brought
    // to the front.
    void setSettingsWindowFactory(WindowFactory factory);
    void showSettingsWindow();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    AppState &m_state;
    ContentView *m_content = nullptr;
    MainWindowPresenter *m_presenter = nullptr;
    WindowFactory m_settingsFactory;
    QPointer<QWidget> m_settings;
};
