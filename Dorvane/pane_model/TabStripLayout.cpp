/*
 * Places a dropped tab by counting the midpoints left of x, then clamping the count into 1 to
 * max(1, n).
 */
#include "pane_model/TabStripLayout.h"

#include <algorithm>

namespace TabStripLayout {

qsizetype insertionIndex(double x, const QList<double> &tabMidpoints)
{
    qsizetype before = 0;
    for (double mid : tabMidpoints) {
        if (mid < x) // false for NaN on either side
            ++before;
    }
    const qsizetype upper = std::max<qsizetype>(1, tabMidpoints.size());
    // Example: with midpoints 10, 30 and 50, x = 35 gives 2, while x = 5 gives 0, which is raised
    // to 1.
    return std::min(std::max<qsizetype>(before, 1), upper);
}

} // namespace TabStripLayout
