/*
 * Gives each optional column its default and minimum width and its sort key. The widths sit in a
 * constexpr table with one row per column, and a compile-time check keeps the rows in enumeration
 * order, so info() can index the table directly by the column's value. Titles are not stored here:
 * they are the raw values of the matching sort keys.
 */
#include "pane_model/FileListColumn.h"

#include <array>

namespace {

struct ColumnInfo {
    FileListColumn column;
    double defaultWidth;
    double minimumWidth;
};

constexpr std::array<ColumnInfo, 11> columnInfos{{
    {FileListColumn::sharedBy, 105, 80},
    {FileListColumn::modified, 130, 96},
    {FileListColumn::created, 130, 96},
    {FileListColumn::lastOpened, 130, 96},
    {FileListColumn::size, 78, 52},
    {FileListColumn::version, 78, 60},
    {FileListColumn::kind, 110, 72},
    {FileListColumn::comments, 150, 80},
    {FileListColumn::tags, 120, 80},
    {FileListColumn::added, 130, 96},
    {FileListColumn::iCloudStatus, 105, 80},
}};

constexpr bool inColumnOrder()
{
    for (size_t i = 0; i < columnInfos.size(); ++i) {
        if (size_t(columnInfos[i].column) != i)
            return false;
    }
    // Also fails when the enumeration gains a member past the table's end, which the loop alone
    // would not catch.
    return size_t(FileListColumn::iCloudStatus) + 1 == columnInfos.size();
}
static_assert(inColumnOrder(), "one row per column, in the order of the enumeration");

const ColumnInfo &info(FileListColumn column)
{
    return columnInfos[size_t(column)];
}

} // namespace

// Built once on first use, in table order, which is the display order.
const QList<FileListColumn> &allFileListColumns()
{
    static const QList<FileListColumn> all = [] {
        QList<FileListColumn> list;
        for (const ColumnInfo &column : columnInfos)
            list.append(column.column);
        return list;
    }();
    return all;
}

const QSet<FileListColumn> &defaultFileListColumns()
{
    static const QSet<FileListColumn> defaults{FileListColumn::kind, FileListColumn::size, FileListColumn::modified};
    return defaults;
}

QString rawValue(FileListColumn column)
{
    return rawValue(sortKey(column));
}

// For example, kind is column 6 and sort key 7, and both have the raw value "Kind".
FileSort sortKey(FileListColumn column)
{
    // Both enumerations are made from one list of keys; the sort keys have the
    // name in front.
    return FileSort(int(column) + 1);
}

double defaultWidth(FileListColumn column)
{
    return info(column).defaultWidth;
}

double minimumWidth(FileListColumn column)
{
    return info(column).minimumWidth;
}

// The column is ignored: every column shares one limit.
double maximumWidth(FileListColumn)
{
    return fileListColumnMaximumWidth;
}
