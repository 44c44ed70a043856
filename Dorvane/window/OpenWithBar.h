#pragma once

#include <QWidget>

class AppState;
class FileIcon;
class InterfaceScale;
class OpenWithBarModel;
class QAbstractButton;
class QFrame;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class CompactActionButton;

// The thin bar above the two panes: the active pane's first selected item
// (icon, name, kind) with, for a file, a button that opens the selection in
// its default application and a menu of every application that can open it;
// without a selection a one-line prompt. The Search button at its end opens
// the find-files sheet (the menu's Find Files owns Ctrl+F).
//
// What it shows comes from OpenWithBarModel, which asks the application
// catalog at most once per content type and once per event-loop turn.
class OpenWithBar : public QWidget
{
    Q_OBJECT
public:
    OpenWithBar(AppState &state, InterfaceScale &scale, QWidget *parent = nullptr);

    OpenWithBarModel &model() const { return *m_model; }
    QPushButton *openButton() const { return m_open; }
    QToolButton *applicationsButton() const { return m_applications; }
    QAbstractButton *searchButton() const;
    QLabel *promptLabel() const { return m_promptText; }
    QLabel *nameLabel() const { return m_name; }
    QLabel *kindLabel() const { return m_kind; }

    // The applications menu as it would open now.
    QMenu *applicationsMenu() const { return m_menu; }

    // The title of the default-application button: "Open in <name>", "Open".
    static QString openTitle(const QString &applicationName);
    // The "alternative-app" icon resource; found once per process.
    static QString alternativeAppIconPath();
    static int alternativeAppIconLookups();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showItem();
    void fillMenu();
    void applyScale();

    AppState &m_state;
    InterfaceScale &m_scale;
    OpenWithBarModel *m_model = nullptr;
    QHBoxLayout *m_layout = nullptr;
    QLabel *m_promptIcon = nullptr;
    QLabel *m_promptText = nullptr;
    FileIcon *m_icon = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_kind = nullptr;
    QPushButton *m_open = nullptr;
    QToolButton *m_applications = nullptr;
    QMenu *m_menu = nullptr;
    QFrame *m_divider = nullptr;
    CompactActionButton *m_search = nullptr;
};
