/*
 * Holds the single press rule for both views. mousePress filters by button and target, then calls
 * press. press keeps a copy of the entry, selects it, and activates it on the second press. select
 * writes the active side, the cursor and the selection in that order. Move and release only feed
 * the drag tracker.
 */
#include "pane_views/ItemClickSelection.h"

#include "app/AppState.h"
#include "pane_model/FileItem.h"
#include "pane_model/PaneModel.h"
#include "pane_views/FileDragSource.h"

#include <QMouseEvent>

namespace ItemClickSelection {

void select(AppState &state, PaneModel &pane, PaneSide side, const FileItem &item, bool extending)
{
    // The item may live in the pane's rows, which the writes below can replace.
    const QString path = item.url;
    state.setActiveSide(side);
    pane.setCursorURL(path);
    if (extending) {
        QSet<QString> selection = pane.selection();
        // QSet::remove reports whether the path was there, which turns this into a toggle.
        if (!selection.remove(path))
            selection.insert(path);
        pane.setSelection(selection);
    } else {
        pane.setSelection({path});
    }
}

void press(AppState &state, PaneModel &pane, PaneSide side, const FileItem &item, bool ctrl, int clickCount)
{
    const FileItem entry = item; // kept by value: activation changes the rows
    select(state, pane, side, entry, ctrl);
    if (clickCount == 2)
        state.activate(entry, side);
}

bool mousePress(AppState &state, PaneModel &pane, PaneSide side, const FileItem *item, QMouseEvent *event,
                FileDragSource &drag)
{
    // The event is accepted in every case, so presses never reach the parent widget.
    event->accept();
    if (event->button() != Qt::LeftButton || !item) {
        drag.clear();
        return false;
    }
    // Qt delivers the second press of a double click as MouseButtonDblClick, and only that press
    // counts as 2.
    const int clickCount = event->type() == QEvent::MouseButtonDblClick ? 2 : 1;
    press(state, pane, side, *item, event->modifiers() & Qt::ControlModifier, clickCount);
    // The ".." entry never starts a drag, and a leftover press is cleared instead.
    if (item->isParentEntry)
        drag.clear();
    else
        drag.press(*item, event->position());
    return true;
}

void mouseMove(QMouseEvent *event, FileDragSource &drag)
{
    event->accept();
    // buttons() gives the buttons held during the move, while button() would be none.
    if (event->buttons() & Qt::LeftButton)
        drag.move(event->position());
}

void mouseRelease(QMouseEvent *event, FileDragSource &drag)
{
    event->accept();
    // Only a left release ends drag tracking; other buttons leave it armed.
    if (event->button() == Qt::LeftButton)
        drag.clear();
}

} // namespace ItemClickSelection
