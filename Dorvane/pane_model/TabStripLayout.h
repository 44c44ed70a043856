#pragma once

#include <QList>

// Where a tab dropped on a tab strip goes.
namespace TabStripLayout {

// The index in the pane's tab list before which a tab dropped at `x` is placed,
// given the horizontal midpoints of the strip's tabs in strip order (same
// coordinates). Counts the midpoints strictly left of `x` (NaN never counts),
// then keeps the result within 1 ... max(1, number of midpoints): nothing can
// land before the first tab, which is pinned.
qsizetype insertionIndex(double x, const QList<double> &tabMidpoints);

} // namespace TabStripLayout
