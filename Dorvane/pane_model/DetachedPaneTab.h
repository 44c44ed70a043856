#pragma once

#include "pane_model/PaneTab.h"

// A tab on its way to the other pane, with whether folder sizes were switched
// on for it in the pane it left. Made only by PaneModel::detachTab and
// consumed only by PaneModel::adoptTab.
struct DetachedPaneTab {
    PaneTab tab;
    bool calculatesFolderSizes = false;
};
