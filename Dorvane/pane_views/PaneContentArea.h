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
    // Keeps the stack `inset` pixels away from the left and right edges, which
    // are painted in the pages' background colour instead: the pane draws its
    // outline there, and a widget over a page's viewport would make every
    // scroll step repaint the whole page (Qt scrolls the pixels of a widget
    // only while nothing lies over it).
    void setSideInset(int inset);

protected:
    void paintEvent(QPaintEvent *event) override;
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
    int m_sideInset = 0;
};
