#pragma once

#include "pane_model/PaneSide.h"

#include <QWidget>

#include <memory>

class AppState;
class BusyIndicator;
class EmptyStateWidget;
class InterfaceScale;
class PaneContentArea;
class PaneFilterBar;
class PaneModel;
class PaneStatusLine;
class QPushButton;
class QVBoxLayout;

// The view of one pane, top to bottom: the tab strip and location bar rows,
// the filter bar (while a filter is typed), the folder content, the terminal
// row (while the pane's terminal is shown) and the status line. Loading,
// error, permission and empty-folder panels lie over the content.
//
// The active pane is tinted and outlined; a press anywhere in the pane makes
// its side active before the widget under the press takes the focus. A press
// in the content (the list or grid, or a panel over it) gives the keys to the
// list or grid.
class PaneView : public QWidget
{
    Q_OBJECT
public:
    PaneView(AppState &state, PaneModel &model, PaneSide side, InterfaceScale &scale, QWidget *parent = nullptr);
    ~PaneView() override;

    PaneSide side() const { return m_side; }
    PaneModel &model() const { return m_model; }
    bool isActive() const;

    // The rows other views provide. The pane takes ownership; a row given
    // again replaces the earlier one.
    void setTabStrip(QWidget *row);
    void setLocationBar(QWidget *row);
    void setTerminalArea(QWidget *row);

    // The list or grid page shown for the current view mode.
    QWidget *contentPage() const;
    // Focuses the list or grid.
    void focusContent();
    // Whether the focus widget lies inside this pane.
    bool containsFocus() const;

    // Parts for tests and for the main window.
    PaneFilterBar *filterBar() const { return m_filterBar; }
    PaneStatusLine *statusLine() const { return m_statusLine; }
    PaneContentArea *contentArea() const { return m_content; }
    BusyIndicator *busyIndicator() const { return m_busy; }
    EmptyStateWidget *emptyState() const { return m_emptyState; }
    EmptyStateWidget *permissionPanel() const { return m_permissionPanel; }
    QPushButton *requestAccessButton() const { return m_requestAccessButton; }

    enum class Overlay { none, waiting, loading, permission, error, empty };
    Overlay overlay() const { return m_overlay; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildContentPages();
    void showPageForViewMode();
    void updateFilterBar();
    void updateTerminalRow();
    void updateOverlay();
    void updateActive();
    void requestFolderAccess();
    void applyScale();
    void setRow(QWidget *&slot, QWidget *row, int index);

    AppState &m_state;
    PaneModel &m_model;
    PaneSide m_side;
    InterfaceScale &m_scale;

    QVBoxLayout *m_layout = nullptr;
    QWidget *m_tabStrip = nullptr;
    QWidget *m_locationBar = nullptr;
    QWidget *m_terminalArea = nullptr;
    QWidget *m_filterDivider = nullptr;
    PaneFilterBar *m_filterBar = nullptr;
    PaneContentArea *m_content = nullptr;
    PaneStatusLine *m_statusLine = nullptr;
    class Outline;
    std::unique_ptr<Outline> m_outline;
    QWidget *m_listPage = nullptr;
    QWidget *m_gridPage = nullptr;

    BusyIndicator *m_busy = nullptr;
    EmptyStateWidget *m_emptyState = nullptr;
    EmptyStateWidget *m_permissionPanel = nullptr;
    QPushButton *m_requestAccessButton = nullptr;

    Overlay m_overlay = Overlay::none;
    bool m_active = false;
    bool m_isRequestingFolderAccess = false;
};
