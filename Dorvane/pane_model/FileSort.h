#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

struct FileItem;

// The sort keys besides the name, in menu order. Each is also an optional
// column of the list (FileListColumn) with the same name and raw value, so the
// keys are listed once, here, and both enumerations are made from this list.
#define QUILLON_DETAIL_SORT_KEYS                                                                                       \
    sharedBy, modified, created, lastOpened, size, version, kind, comments, tags, added, iCloudStatus

// The key a pane is sorted by: the name, then the detail keys. Raw values are
// the texts of the sort menu and of the header buttons' help.
enum class FileSort { name, QUILLON_DETAIL_SORT_KEYS };

// Every key, in menu order.
const QList<FileSort> &allFileSorts();
QString rawValue(FileSort sort);

// Whether the key orders by a text of the item (compared by collation), and
// that text. Other keys order by name, dates or sizes.
bool isTextSort(FileSort sort);
QString sortText(const FileItem &item, FileSort sort);
