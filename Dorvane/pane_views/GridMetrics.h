#pragma once

#include <QPair>
#include <QPointF>
#include <QRectF>
#include <QtGlobal>

// The geometry of the icon grid, by arithmetic alone, so that any cell's
// place is known in O(1) whatever the number of entries.
//
// All lengths are device-independent pixels, design points (see ViewMetrics)
// multiplied by the interface scale s; i is the icon size in unscaled points (32 ... 96):
// - a cell is at least m = max(70 s, (i + 38) s) wide and at most m + 38 s,
//   its inner margin 6 s included; columns and rows are 10 s apart and the
//   grid keeps a margin of 10 s on every edge;
// - the number of columns is what fits the inner width (the width less both
//   margins), at least one; the columns share that width up to their largest
//   width and stand centred; a single column narrower than m keeps m;
// - every row has the same height: the icon, 5 s, two lines of the name, at
//   least (i + 36) s, plus the inner margins.
// The width given is the one the cells are painted in (the viewport's), so the
// column count the keyboard moves by is the one on screen.
class GridMetrics
{
public:
    static constexpr double minimumIconSize = 32;
    static constexpr double maximumIconSize = 96;
    static constexpr double defaultIconSize = 54;
    static constexpr double iconSizeStep = 4;
    // The corner radius of the selection background, unscaled.
    static constexpr double selectionRadius = 6;
    // The name's font size in unscaled points, and its most lines.
    static constexpr double nameFontSize = 10;
    static constexpr int maxNameLines = 2;

    // An icon size within 32 ... 96 (the default for a value that is not a number).
    static double clampedIconSize(double iconSize);

    // `lineHeight` is the height of one line of the name's font (already at this scale).
    GridMetrics(double scale, double iconSize, double lineHeight, double width, qsizetype count);
    GridMetrics() : GridMetrics(1.0, defaultIconSize, 12, 0, 0) {}

    double scale() const { return m_scale; }
    double iconSize() const { return m_iconSize; }
    double maximumCellWidth() const { return m_minimumCellWidth + 38 * m_scale; }
    double spacing() const { return 10 * m_scale; }
    double margin() const { return 10 * m_scale; }
    double innerMargin() const { return 6 * m_scale; }
    double iconEdge() const { return m_iconSize * m_scale; }
    double iconNameGap() const { return 5 * m_scale; }
    double lineHeight() const { return m_lineHeight; }

    // The columns for a width: max(1, floor((max(0, width - 2 margins) + spacing) / (spacing + m))).
    static int columnCount(double width, double scale, double iconSize);

    int columns() const { return m_columns; }
    qsizetype rows() const { return m_rows; }
    qsizetype count() const { return m_count; }
    double cellWidth() const { return m_cellWidth; }
    double cellHeight() const { return m_cellHeight; }
    // Height of everything, margins included.
    double contentHeight() const;
    // Width of everything (more than the width given only when one column does not fit).
    double contentWidth() const;

    // The whole cell of an entry (background included), in content coordinates.
    QRectF cellRect(qsizetype index) const;
    // The icon and the name area inside a cell rectangle, for a name of one
    // or two lines (icon and name stand centred together, as one block).
    QRectF iconRect(const QRectF &cell, int nameLines) const;
    QRectF nameRect(const QRectF &cell, int nameLines) const;
    // The entry whose cell holds the point (content coordinates), or -1
    // (the gaps between cells and the margins hold none).
    qsizetype indexAt(const QPointF &point) const;
    // The first and last entry of the rows that meet [top, bottom); first > last when none.
    QPair<qsizetype, qsizetype> indexesBetween(double top, double bottom) const;

private:
    double m_scale = 1;
    double m_iconSize = defaultIconSize;
    double m_lineHeight = 12;
    double m_width = 0;
    qsizetype m_count = 0;
    double m_minimumCellWidth = 0;
    int m_columns = 1;
    qsizetype m_rows = 0;
    double m_cellWidth = 0;
    double m_cellHeight = 0;
    double m_left = 0;
};
