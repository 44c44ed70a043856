#pragma once

#include "pane_model/PaneSide.h"

#include <QWidget>

class AppState;
class QStackedWidget;

// The content row of a pane: the list or grid pages in a stack, with the
// state panels laid over them. It is the pane's only file-drop target: the
// pages refuse drops, and the rows around it (tab strip, location bar, filter
// bar, terminal, status line) are outside it. A drop copies.
class PaneContentArea : public QWidget
{
    Q_OBJECT
public:
    PaneContentArea(AppState &state, PaneSide side, QWidget *parent = nullptr);

    QStackedWidget *stack() const { return m_stack; }
    // Widgets drawn over the stack, each centred at its size hint so clicks
    // around it still reach the list.
    void addOverlay(QWidget *overlay);
    void layoutOverlays();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    AppState &m_state;
    PaneSide m_side;
    QStackedWidget *m_stack = nullptr;
    QList<QWidget *> m_overlays;
};
