#pragma once

#include "pane_model/FileSort.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include <optional>

// The optional detail columns of the list (the name column is always shown and
// is not one of them): one for each sort key but the name, in the same order,
// which is the display order. Raw values are the column titles, the raw values
// of their sort keys. Widths are unscaled points.
enum class FileListColumn { QUILLON_DETAIL_SORT_KEYS };

// Every column, in display order.
const QList<FileListColumn> &allFileListColumns();
// The columns a new pane shows: kind, size and modified.
const QSet<FileListColumn> &defaultFileListColumns();

QString rawValue(FileListColumn column);

// The sort key of the same name and raw value.
FileSort sortKey(FileListColumn column);

double defaultWidth(FileListColumn column);
double minimumWidth(FileListColumn column);
double maximumWidth(FileListColumn column); // 420 for every column
inline constexpr double fileListColumnMaximumWidth = 420;
