/*
 * Does the grid arithmetic. The constructor cleans its inputs: scale at least 0.1 (1 when not
 * finite), icon size clamped, line height at least 1 (12 when not finite), and width and count at
 * least 0. It then derives the columns, cell size, left offset and rows once, and the query
 * methods only read them. indexAt and indexesBetween invert cellRect's formula to find hit cells
 * and the entries of a visible band.
 */
#include "pane_views/GridMetrics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

double usableScale(double scale)
{
    return std::isfinite(scale) ? std::max(scale, 0.1) : 1.0;
}

// Sizes like 10 * 1.1 are not exact in binary: a width that fits a number of
// columns exactly must not come out one column short.
constexpr double slack = 1e-9;

} // namespace

double GridMetrics::clampedIconSize(double iconSize)
{
    if (!std::isfinite(iconSize))
        return defaultIconSize;
    return std::clamp(iconSize, minimumIconSize, maximumIconSize);
}

// Example at s = 1, icon 54, width 800: m = 92, inner = 780, (780 + 10) / (10 + 92) = 7.75, so 7
// columns, which take 7 × 92 + 6 × 10 = 704.
int GridMetrics::columnCount(double width, double scale, double iconSize)
{
    const double s = usableScale(scale);
    const double i = clampedIconSize(iconSize);
    const double minimum = std::max(70 * s, (i + 38) * s);
    // A width that is not finite counts as zero, which leaves one column.
    const double inner = std::isfinite(width) ? std::max(0.0, width - 20 * s) : 0.0;
    // Adding one spacing to the inner width accounts for n columns having only n − 1 gaps between
    // them.
    const double columns = std::floor((inner + 10 * s) / (10 * s + minimum) + slack);
    // The negated test also sends a NaN result to one column.
    if (!(columns >= 1))
        return 1;
    // Very large widths saturate at the largest int instead of overflowing the cast.
    return columns >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(columns);
}

GridMetrics::GridMetrics(double scale, double iconSize, double lineHeight, double width, qsizetype count)
    : m_scale(usableScale(scale))
    , m_iconSize(clampedIconSize(iconSize))
    , m_lineHeight(std::isfinite(lineHeight) ? std::max(lineHeight, 1.0) : 12.0)
    , m_width(std::isfinite(width) ? std::max(width, 0.0) : 0.0)
    , m_count(std::max<qsizetype>(count, 0))
{
    const double s = m_scale;
    m_minimumCellWidth = std::max(70 * s, (m_iconSize + 38) * s);
    m_columns = columnCount(m_width, s, m_iconSize);
    const double inner = std::max(0.0, m_width - 2 * margin());
    // With the example above: (780 − 60) / 7 = 102.86, which lies within [92, 130] and is kept.
    const double shared = (inner - spacing() * (m_columns - 1)) / m_columns;
    m_cellWidth = std::clamp(shared, m_minimumCellWidth, maximumCellWidth());
    const double block = m_columns * m_cellWidth + (m_columns - 1) * spacing();
    // Any width left over by the cap is split on both sides: at width 300 there are 2 columns of
    // 130 (their share of 135 is capped), a block of 270 and a left edge of 10 + 5 = 15.
    m_left = margin() + std::max(0.0, (inner - block) / 2);
    // Ceiling division: 20 entries over 7 columns give 3 rows, and 0 entries give 0 rows.
    m_rows = (m_count + m_columns - 1) / m_columns;
    const double stack = iconEdge() + iconNameGap() + maxNameLines * m_lineHeight;
    // At s = 1, icon 54 and line height 12: stack = 54 + 5 + 24 = 83 is less than 90, so the cell
    // is 90 + 12 = 102 high.
    m_cellHeight = std::max((m_iconSize + 36) * s, stack) + 2 * innerMargin();
}

double GridMetrics::contentHeight() const
{
    if (m_rows == 0)
        return 2 * margin();
    return 2 * margin() + m_rows * m_cellHeight + (m_rows - 1) * spacing();
}

double GridMetrics::contentWidth() const
{
    const double block = m_columns * m_cellWidth + (m_columns - 1) * spacing();
    return std::max(m_width, block + 2 * margin());
}

QRectF GridMetrics::cellRect(qsizetype index) const
{
    const qsizetype row = index / m_columns;
    const qsizetype column = index % m_columns;
    return {m_left + column * (m_cellWidth + spacing()), margin() + row * (m_cellHeight + spacing()), m_cellWidth,
            m_cellHeight};
}

QRectF GridMetrics::iconRect(const QRectF &cell, int nameLines) const
{
    const QRectF inner = cell.adjusted(innerMargin(), innerMargin(), -innerMargin(), -innerMargin());
    // The icon and the name stand as one block, centred in the cell.
    const double stack = iconEdge() + iconNameGap() + std::clamp(nameLines, 1, maxNameLines) * m_lineHeight;
    // When the block is taller than the inner area it starts at the inner top rather than above
    // it.
    const double top = inner.top() + std::max(0.0, (inner.height() - stack) / 2);
    return {inner.center().x() - iconEdge() / 2, top, iconEdge(), iconEdge()};
}

QRectF GridMetrics::nameRect(const QRectF &cell, int nameLines) const
{
    const QRectF icon = iconRect(cell, nameLines);
    const QRectF inner = cell.adjusted(innerMargin(), innerMargin(), -innerMargin(), -innerMargin());
    return {inner.left(), icon.bottom() + iconNameGap(), inner.width(),
            std::clamp(nameLines, 1, maxNameLines) * m_lineHeight};
}

qsizetype GridMetrics::indexAt(const QPointF &point) const
{
    const double x = point.x() - m_left;
    const double y = point.y() - margin();
    // Points left of the first column, above the first row, or in an empty grid hit nothing.
    if (x < 0 || y < 0 || m_count == 0)
        return -1;
    const double columnStep = m_cellWidth + spacing();
    const double rowStep = m_cellHeight + spacing();
    const double column = std::floor(x / columnStep);
    const double row = std::floor(y / rowStep);
    // Points right of the last column (the centring space included) or below the last row hit
    // nothing.
    if (column >= m_columns || row >= double(m_rows))
        return -1;
    if (x - column * columnStep >= m_cellWidth || y - row * rowStep >= m_cellHeight)
        return -1; // in the gap between cells
    const qsizetype index = qsizetype(row) * m_columns + qsizetype(column);
    // Places in the last row past the final entry hit nothing.
    return index < m_count ? index : -1;
}

QPair<qsizetype, qsizetype> GridMetrics::indexesBetween(double top, double bottom) const
{
    if (m_count == 0 || bottom <= top)
        return {0, -1};
    const double rowStep = m_cellHeight + spacing();
    // Example with cell height 102 and a row step of 112: top 115 gives floor(105 / 112) = 0, and
    // 105 ≥ 102 means the gap, so the band starts at row 1.
    double first = std::floor((top - margin()) / rowStep);
    if (top - margin() - first * rowStep >= m_cellHeight)
        first += 1; // the band starts in the gap below that row
    const double last = std::floor((bottom - margin()) / rowStep);
    const qsizetype firstRow = qsizetype(std::clamp(first, 0.0, double(m_rows)));
    // A band wholly below the grid clamps first to rows and last to rows − 1, which leaves
    // nothing.
    const qsizetype lastRow = qsizetype(std::clamp(last, -1.0, double(m_rows - 1)));
    if (lastRow < firstRow)
        return {0, -1};
    // The last row may be partial: with 7 columns, 20 entries and rows 1 to 2, this gives {7,
    // min(19, 20)} = {7, 19}.
    return {firstRow * m_columns, std::min(m_count - 1, (lastRow + 1) * m_columns - 1)};
}
