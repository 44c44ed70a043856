#pragma once

// Whether a pane shows a list with columns or an icon grid.
enum class PaneViewMode {
    list,
    grid,
};
