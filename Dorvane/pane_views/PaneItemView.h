#pragma once

#include "pane_model/PaneSide.h"
#include "pane_views/FileDragSource.h"

#include <QAbstractItemView>
#include <QListView>
#include <QPointer>

class AppState;
class InterfaceScale;
class PaneItemModel;
class PaneModel;
struct FileItem;

// What the list and the grid of a pane share, over the Qt item view each of
// them extends (QListView for the list, QAbstractItemView for the grid): the
// pane's rows through its shared PaneItemModel; presses, double presses and
// drags through ItemClickSelection, the drag carrying the pane's selection
// and reloading the pane after a move; keys left to the keyboard monitor (no
// arrows, Ctrl+A or keyboard search of Qt's own); an entry's tooltip;
// scrolling the pane's cursor into view; and a repaint when the active side
// changes, as the selection's colour follows it. Each view sets up the rest
// of its Qt view and paints its entries.
//
// A template cannot carry Q_OBJECT; the list and the grid do. Its members are
// compiled once, for the two views, in PaneItemView.cpp.
template <class View>
class PaneItemView : public View
{
public:
    PaneSide side() const { return m_side; }
    PaneModel &pane() const { return m_pane; }
    PaneItemModel &itemModel() const { return *m_model; }
    FileDragSource &dragSource() { return m_drag; }
    double scale() const;
    // Whether the view's pane is the active side.
    bool isActivePane() const;

    // The tooltip text of an entry (plain text).
    static QString rowTooltip(const FileItem &item);

protected:
    PaneItemView(AppState &state, PaneModel &pane, PaneSide side, InterfaceScale &scale, QWidget *parent);

    // Qt's own item-view behaviour off: no selection model use, editing, drag
    // or drop of its own, auto-scroll or Tab navigation; no frame, scrolling
    // by pixels, the keyboard focus taken on click and Tab. The pane's
    // selection is the view's to paint, keys belong to the keyboard monitor,
    // drops to the pane. Called first in the view's constructor (some of these
    // reach the view's own geometry, so not from this one).
    void turnOffItemViewBehaviour();
    void scrollToCursor(QAbstractItemView::ScrollHint hint);

    bool viewportEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyboardSearch(const QString &search) override;

    AppState &m_state;
    PaneModel &m_pane;
    PaneSide m_side;
    QPointer<InterfaceScale> m_scale;
    PaneItemModel *m_model = nullptr;
    FileDragSource m_drag;

private:
    void pressEntry(QMouseEvent *event);
};

extern template class PaneItemView<QListView>;
extern template class PaneItemView<QAbstractItemView>;
