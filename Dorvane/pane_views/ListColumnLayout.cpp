/*
 * Lays out one list row. The visible detail columns are packed from the trailing inset leftwards,
 * and the name takes what is left after nameLeft. The content never gets narrower than the
 * minimum, so a narrow pane scrolls sideways rather than squeezing the columns.
 */
#include "pane_views/ListColumnLayout.h"

#include <algorithm>
#include <cmath>

// The order comes from allFileListColumns, because the QSet has no order of its own.
QList<FileListColumn> ListColumnLayout::visibleColumns(const QSet<FileListColumn> &visible)
{
    QList<FileListColumn> result;
    for (FileListColumn column : allFileListColumns()) {
        if (visible.contains(column))
            result.append(column);
    }
    return result;
}

// Dates and sizes are right-aligned; all other columns are left-aligned.
bool ListColumnLayout::isTrailingAligned(FileListColumn column)
{
    switch (column) {
    case FileListColumn::modified:
    case FileListColumn::created:
    case FileListColumn::lastOpened:
    case FileListColumn::size:
    case FileListColumn::added:
        return true;
    default:
        return false;
    }
}

ListColumnLayout::ListColumnLayout(const QSet<FileListColumn> &visible, const QHash<FileListColumn, double> &widths,
                                   double scale, double availableWidth)
    : m_scale(std::isfinite(scale) ? std::max(scale, 0.1) : 1.0)
{
    const double s = m_scale;
    const QList<FileListColumn> shown = visibleColumns(visible);
    double columnsWidth = 0;
    QList<double> scaled;
    for (FileListColumn column : shown) {
        // A column without a stored width takes its default width, and both are multiplied by the
        // scale.
        const double width = widths.value(column, defaultWidth(column)) * s;
        scaled.append(width);
        columnsWidth += width;
    }
    if (!shown.isEmpty())
        columnsWidth += columnSpacing * s * double(shown.size() - 1);
    // Before the columns: the name and the gap with its spacing on both sides.
    const double beforeColumns = nameLeft() + (shown.isEmpty() ? 0 : (2 * columnSpacing + minimumColumnGap) * s);
    m_minimumContentWidth = beforeColumns + nameMinimumWidth * s + columnsWidth + rowTrailingInset * s;
    // An available width below the minimum is raised to the minimum.
    m_contentWidth = std::max(availableWidth, m_minimumContentWidth);

    double right = m_contentWidth - rowTrailingInset * s;
    // Walking from the last column back lets each column's left edge follow from the one to its
    // right.
    for (qsizetype i = shown.size() - 1; i >= 0; --i) {
        const double left = right - scaled.at(i);
        m_columns.prepend(Column{shown.at(i), left, scaled.at(i), isTrailingAligned(shown.at(i))});
        right = left - columnSpacing * s;
    }
    // With no columns, the name runs up to the trailing inset.
    const double nameRight = shown.isEmpty() ? m_contentWidth - rowTrailingInset * s
                                             : m_columns.constFirst().left - (2 * columnSpacing + minimumColumnGap) * s;
    m_nameWidth = std::max(0.0, nameRight - nameLeft());
}
