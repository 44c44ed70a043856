#include "pane_model/FileListColumn.h"

#include <array>

namespace {

struct ColumnInfo {
    FileListColumn column;
    FileSort sort;
    const char16_t *title;
    double defaultWidth;
    double minimumWidth;
};

constexpr std::array<ColumnInfo, 11> columnInfos{{
    {FileListColumn::sharedBy, FileSort::sharedBy, u"Shared By", 105, 80},
    {FileListColumn::modified, FileSort::modified, u"Date Modified", 130, 96},
    {FileListColumn::created, FileSort::created, u"Date Created", 130, 96},
    {FileListColumn::lastOpened, FileSort::lastOpened, u"Date Last Opened", 130, 96},
    {FileListColumn::size, FileSort::size, u"Size", 78, 52},
    {FileListColumn::version, FileSort::version, u"Version", 78, 60},
    {FileListColumn::kind, FileSort::kind, u"Kind", 110, 72},
    {FileListColumn::comments, FileSort::comments, u"Comments", 150, 80},
    {FileListColumn::tags, FileSort::tags, u"Tags", 120, 80},
    {FileListColumn::added, FileSort::added, u"Date Added", 130, 96},
    {FileListColumn::iCloudStatus, FileSort::iCloudStatus, u"iCloud Status", 105, 80},
}};

const ColumnInfo &info(FileListColumn column)
{
    return columnInfos[size_t(column)];
}

} // namespace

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
    static const QSet<FileListColumn> defaults{FileListColumn::kind, FileListColumn::size,
                                               FileListColumn::modified};
    return defaults;
}

QString rawValue(FileListColumn column)
{
    return QString::fromUtf16(info(column).title);
}

std::optional<FileListColumn> fileListColumnFromRawValue(QStringView text)
{
    for (const ColumnInfo &column : columnInfos) {
        if (text == QStringView(column.title))
            return column.column;
    }
    return std::nullopt;
}

FileSort sortKey(FileListColumn column)
{
    return info(column).sort;
}

double defaultWidth(FileListColumn column)
{
    return info(column).defaultWidth;
}

double minimumWidth(FileListColumn column)
{
    return info(column).minimumWidth;
}

double maximumWidth(FileListColumn)
{
    return fileListColumnMaximumWidth;
}
