#pragma once

#include "pane_model/PaneSide.h"

#include <QHash>
#include <QList>
#include <QScrollArea>
#include <QUuid>

#include <optional>

class AppState;
class InterfaceScale;
class PaneModel;
class QHBoxLayout;
class QMimeData;
class QToolButton;
class TabButton;

// The top row of a pane: its tabs left to right, a "+" button for a new tab.
// A click selects a tab, its close button closes it, its menu closes it or
// moves it to the other pane. Tabs are dragged along the strip to reorder
// them and onto the other pane's strip to move them there; only drags of
// Quillon's own tabs are taken (MIME type application/x-quillon-tab), and
// while one hovers a marker shows where the tab will land. Nothing lands
// before the pane's first tab, which never drags.
//
// Tabs keep their width: when they do not fit, the strip scrolls sideways
// (the wheel scrolls it; it shows no scroll bar), and each change of the
// tabs or of the active tab scrolls the active tab into view, with the "+"
// button when the active tab is the last one (a new tab is).
class TabStrip : public QScrollArea
{
    Q_OBJECT
public:
    static const QString MimeType;

    TabStrip(AppState &state, PaneModel &model, PaneSide side, InterfaceScale &scale, QWidget *parent = nullptr);
    ~TabStrip() override;

    PaneSide side() const { return m_side; }
    // The tab widgets in strip order.
    QList<TabButton *> tabButtons() const;
    TabButton *tabButton(const QUuid &id) const { return m_buttons.value(id); }
    QToolButton *newTabButton() const { return m_newTab; }

    // The insertion index for a drop at `x` (content coordinates).
    qsizetype insertionIndex(qreal x) const;
    // The tab's left edges and the last tab's right edge (content coordinates).
    QList<qreal> tabBoundaries() const;
    // The marker's place while a drag hovers, or none.
    std::optional<qsizetype> dropIndex() const { return m_dropIndex; }
    // The marker's rectangle for a boundary x at scale s.
    static QRectF indicatorRect(qreal boundary, qreal scale, qreal contentHeight);

    // A drop of `data` at content x: decodes the tab and moves it here. The
    // move happens at once; drops during a drag are deferred (see dropEvent).
    bool handleTabDrop(const QMimeData &data, qreal x);
    // Mime data that carries a tab of this strip.
    static QMimeData *mimeDataFor(PaneSide side, const QUuid &id);

    // Moves recorded by drops inside our own drag run once QDrag::exec has returned.
    static void runPendingDrop();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    friend class TabButton;

    void rebuild();
    void applyScale();
    // After the layout has placed the tabs: the active tab into view.
    void scheduleScrollToActiveTab();
    void scrollToActiveTab();
    void setDropIndex(std::optional<qsizetype> index);
    void showContextMenu(TabButton *button, const QPoint &globalPos);
    void closeTab(const QUuid &id);
    void selectTab(const QUuid &id);
    bool acceptsDrag(const QDropEvent *event) const;

    AppState &m_state;
    PaneModel &m_model;
    PaneSide m_side;
    InterfaceScale &m_scale;

    QWidget *m_content = nullptr;
    QHBoxLayout *m_layout = nullptr;
    QToolButton *m_newTab = nullptr;
    QWidget *m_indicator = nullptr;
    QHash<QUuid, TabButton *> m_buttons;
    std::optional<qsizetype> m_dropIndex;
    bool m_scrollPending = false;
};
