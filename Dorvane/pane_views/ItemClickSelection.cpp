#include "pane_views/ItemClickSelection.h"

#include "app/AppState.h"
#include "pane_model/FileItem.h"
#include "pane_model/PaneModel.h"

namespace ItemClickSelection {

void select(AppState &state, PaneModel &pane, PaneSide side, const FileItem &item, bool extending)
{
    // The item may live in the pane's rows, which the writes below can replace.
    const QString path = item.url;
    state.setActiveSide(side);
    pane.setCursorURL(path);
    if (extending) {
        QSet<QString> selection = pane.selection();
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

} // namespace ItemClickSelection
