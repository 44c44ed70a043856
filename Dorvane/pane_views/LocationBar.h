#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class BusyIndicator;
class GridIconSizeControl;
class InterfaceScale;
class PaneModel;
class QHBoxLayout;
class QLineEdit;
class QMenu;
class QSlider;
class QToolButton;

// The pane's navigation row below its tab strip: back, forward, up, the
// places menu, the path field, reload, folder sizes, hidden files and the
// choice of list or icons (with the icon sort menu and icon size while the
// pane shows icons). It acts on its own pane's model only and keeps nothing
// but the text of its path field, which follows the active tab's folder.
class LocationBar : public QWidget
{
    Q_OBJECT
public:
    LocationBar(PaneModel &model, InterfaceScale &scale, QWidget *parent = nullptr);

    QToolButton *backButton() const { return m_back; }
    QToolButton *forwardButton() const { return m_forward; }
    QToolButton *upButton() const { return m_up; }
    QToolButton *placesButton() const { return m_places; }
    QLineEdit *pathField() const { return m_path; }
    QToolButton *reloadButton() const { return m_reload; }
    QToolButton *folderSizeButton() const { return m_sizes; }
    QToolButton *hiddenFilesButton() const { return m_hidden; }
    QToolButton *listButton() const { return m_list; }
    QToolButton *gridButton() const { return m_grid; }
    QToolButton *sortButton() const { return m_sort; }
    QSlider *iconSizeSlider() const;

    // Builds the places menu afresh (as opening it does).
    void rebuildPlacesMenu();
    QMenu *placesMenu() const { return m_placesMenu; }
    void rebuildSortMenu();
    QMenu *sortMenu() const { return m_sortMenu; }

    // Return in the path field: opens the typed path, taken relative to the
    // active folder, "~" expanded.
    void submitPath();

private:
    // Enables, checks and shows the controls as the model stands.
    void showModelState();
    void updateLocation();
    // Ends the wait for a typed path once the pane has answered it.
    void settleSubmittedPath();
    void applyScale();

    PaneModel &m_model;
    InterfaceScale &m_scale;
    QString m_location;
    bool m_awaitingSubmittedPath = false; // a typed path was sent and has not answered yet

    QHBoxLayout *m_layout = nullptr;
    QToolButton *m_back = nullptr;
    QToolButton *m_forward = nullptr;
    QToolButton *m_up = nullptr;
    QToolButton *m_places = nullptr;
    QMenu *m_placesMenu = nullptr;
    QLineEdit *m_path = nullptr;
    QToolButton *m_reload = nullptr;
    QToolButton *m_sizes = nullptr;
    BusyIndicator *m_sizesBusy = nullptr;
    QToolButton *m_hidden = nullptr;
    QToolButton *m_list = nullptr;
    QToolButton *m_grid = nullptr;
    QToolButton *m_sort = nullptr;
    QMenu *m_sortMenu = nullptr;
    GridIconSizeControl *m_iconSize = nullptr;
};
