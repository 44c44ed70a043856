#pragma once

#include "pane_model/FileListColumn.h"

#include <QHash>
#include <QList>
#include <QSet>

// The column geometry that the list's header and its rows share, in pixels at
// one interface scale s, for a given content width (the viewport's width, or
// more when the columns need more, and then header and rows scroll sideways
// together).
//
// Rows: 5s leading inset, the 14s icon, 5s, the name (the flexible part), a
// gap of at least 3s with 5s either side, then each visible detail column at
// its width with 5s between columns, then a 28s trailing inset. The header puts
// "Name" at 24s (over the names) and ends with the 18s columns menu, 5s
// spacing and 5s padding, so each title stands over its cells. When the
// content is too narrow the name gives way first, down to its minimum of 88s.
class ListColumnLayout
{
public:
    struct Column {
        FileListColumn column;
        double left = 0;       // content x of the column's leading edge
        double width = 0;      // scaled width
        bool trailing = false; // text aligned to the trailing edge
    };

    static constexpr double rowLeadingInset = 5;
    static constexpr double baseIconSize = 14;
    static constexpr double columnSpacing = 5;
    static constexpr double minimumColumnGap = 3;
    static constexpr double rowTrailingInset = 28;
    static constexpr double nameMinimumWidth = 88;
    static constexpr double baseMenuWidth = 18;
    static constexpr double headerTrailingPadding = 5;
    static constexpr double baseRowHeight = 20;
    static constexpr double handleWidth = 10;

    ListColumnLayout() = default;
    // `widths` holds unscaled widths; a column without one has its default.
    ListColumnLayout(const QSet<FileListColumn> &visible, const QHash<FileListColumn, double> &widths, double scale,
                     double availableWidth);

    // The visible detail columns in display order (declaration order).
    static QList<FileListColumn> visibleColumns(const QSet<FileListColumn> &visible);
    // Whether a column's texts and title align to the trailing edge.
    static bool isTrailingAligned(FileListColumn column);

    double scale() const { return m_scale; }
    // The content width: the available width, or the least the columns need.
    double contentWidth() const { return m_contentWidth; }
    // The least content width for these columns at this scale.
    double minimumContentWidth() const { return m_minimumContentWidth; }

    double iconLeft() const { return rowLeadingInset * m_scale; }
    double iconSize() const { return baseIconSize * m_scale; }
    double nameLeft() const { return (rowLeadingInset + baseIconSize + columnSpacing) * m_scale; }
    double nameWidth() const { return m_nameWidth; }
    double rowHeight() const { return baseRowHeight * m_scale; }
    const QList<Column> &columns() const { return m_columns; }
    // The columns menu button of the header.
    double menuLeft() const { return m_contentWidth - (headerTrailingPadding + baseMenuWidth) * m_scale; }
    double menuWidth() const { return baseMenuWidth * m_scale; }

private:
    double m_scale = 1;
    double m_contentWidth = 0;
    double m_minimumContentWidth = 0;
    double m_nameWidth = 0;
    QList<Column> m_columns;
};
