#pragma once

#include "pane_model/FileItem.h"

#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

class QMimeData;
class QWidget;

// Drags entries of a pane out to other applications or onto a pane: driven by
// the mouse handlers of the list and the grid (no widget per row). A press on
// an entry (never "..") is remembered; the first move of the held button at 3
// pixels or more from it (straight-line distance, whatever the desktop's own
// drag distance) begins one drag for that press. The drag carries the selected
// entries when the pressed one is among them, else the pressed entry alone, as
// file URLs (text/uri-list) in the selection's order, and allows copy, move and
// link; the keys held during the drag choose among them.
//
// The source never deletes anything: when the drop reports a move (the target
// has moved the files), onDragEnded lets the view reload its pane.
//
// A name that was not valid UTF-8 is listed with U+FFFD, and its URL names
// another file (or none): a drop would act on that. When any entry to drag has
// such a name, nothing is dragged, and onRefused hears which names they are.
//
// QDrag::exec runs a nested event loop: tests replace it with an executor that
// records the drag and answers with a drop action.
class FileDragSource
{
public:
    using Executor = std::function<Qt::DropAction(QMimeData *mimeData, const QPixmap &image, const QPoint &hotSpot)>;

    static constexpr double startDistance = 3; // unscaled pixels
    static constexpr int imageEdge = 32;       // unscaled pixels
    static constexpr int imageStep = 3;
    static constexpr int imageStackLimit = 4; // the fifth image and later lie on the fourth step

    // `source` is the widget QDrag runs from (the view's viewport).
    explicit FileDragSource(QWidget *source);

    void setExecutor(Executor executor) { m_executor = std::move(executor); }
    // The selection at the moment a drag begins, in the order to drag it.
    void setSelectedItems(std::function<QList<FileItem>()> selectedItems)
    {
        m_selectedItems = std::move(selectedItems);
    }
    // Called once per drag with the action the drop reported (IgnoreAction when
    // nothing was done). Includes a move when (action & Qt::MoveAction).
    void setOnDragEnded(std::function<void(Qt::DropAction)> onDragEnded) { m_onDragEnded = std::move(onDragEnded); }
    // Called once for a press whose drag was refused, with the names that are
    // not valid text, in drag order.
    void setOnRefused(std::function<void(const QStringList &names)> onRefused) { m_onRefused = std::move(onRefused); }

    // A left-button press on a draggable entry at `position` (viewport pixels).
    void press(const FileItem &item, const QPointF &position);
    // A press that can begin no drag (on "..", below the rows, another button).
    void clear();
    // The held left button moved; begins the drag when far enough. True when a
    // drag ran (it has ended when this returns).
    bool move(const QPointF &position);

    bool isTracking() const { return m_item.has_value(); }
    bool hasStartedDragging() const { return m_startedDragging; }

    // The dragged items for a press on `item`: the selection when it holds
    // the item, else the item alone.
    static QList<FileItem> draggedItems(const FileItem &item, const QList<FileItem> &selection);
    // The names of the items whose paths are not valid text (see PathNames).
    static QStringList unreadableNames(const QList<FileItem> &items);
    // The notice for a refused drag: a title and a message naming the first few.
    static QString refusalTitle();
    static QString refusalMessage(const QStringList &names);
    // text/uri-list of the items' paths, in order.
    static QMimeData *mimeData(const QList<FileItem> &items);
    // Offsets of the stacked images: min(i, 4) * 3 pixels each way.
    static QList<QPoint> imageOffsets(qsizetype count);
    // One image of the first items' icons stacked 3 pixels apart (32 pixels
    // each, unscaled); the pointer is at the first icon's centre (hotSpot()).
    static QPixmap dragImage(const QList<FileItem> &items, qreal devicePixelRatio);
    static QPoint hotSpot() { return {imageEdge / 2, imageEdge / 2}; }

private:
    Qt::DropAction runDrag(QMimeData *mimeData, const QPixmap &image, const QPoint &hotSpot);

    QPointer<QWidget> m_source;
    Executor m_executor;
    std::function<QList<FileItem>()> m_selectedItems;
    std::function<void(Qt::DropAction)> m_onDragEnded;
    std::function<void(const QStringList &)> m_onRefused;
    std::optional<FileItem> m_item;
    QPointF m_pressPosition;
    bool m_startedDragging = false;
};
