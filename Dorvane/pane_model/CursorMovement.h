#pragma once

// The keyboard cursor moves of a pane. Up and down move one row (in the grid,
// one row of icons); a page is 18 entries in the list and the grid alike.
enum class CursorMovement { left, right, up, down, home, end, pageUp, pageDown };
