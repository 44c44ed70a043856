#pragma once

#include "pane_model/PaneSide.h"

struct FileItem;
class AppState;
class FileDragSource;
class PaneModel;
class QMouseEvent;

// What a left-button press on an entry of the list or the grid does, in one
// place so that the two views cannot drift apart: the pane becomes the active
// side, its cursor moves to the entry, and the entry becomes the only selection
// (with Ctrl it is taken out of the selection or added to it instead); the
// second press of a double click (clickCount 2, exactly) then activates the
// entry (".." goes up, a folder opens in the pane, a file in its application).
// A third press of a triple click only selects. Focusing the view is the view's.
namespace ItemClickSelection {

void press(AppState &state, PaneModel &pane, PaneSide side, const FileItem &item, bool ctrl, int clickCount);

// The selection part alone (the context menu's "select first").
void select(AppState &state, PaneModel &pane, PaneSide side, const FileItem &item, bool extending);

// The mouse handlers the list and the grid share. `item` is the entry under a
// press or double press (nullptr over empty space); a left press applies the
// rule above and arms the drag tracker for entries other than "..". Returns
// whether the press hit an entry, in which case the view takes the focus.
bool mousePress(AppState &state, PaneModel &pane, PaneSide side, const FileItem *item, QMouseEvent *event,
                FileDragSource &drag);
void mouseMove(QMouseEvent *event, FileDragSource &drag);
void mouseRelease(QMouseEvent *event, FileDragSource &drag);

} // namespace ItemClickSelection
