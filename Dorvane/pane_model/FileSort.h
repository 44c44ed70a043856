#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

struct FileItem;

// The key a pane is sorted by. Raw values are the texts of the sort menu and of
// the header buttons' help.
enum class FileSort {
    name,
    sharedBy,
    modified,
    created,
    lastOpened,
    size,
    version,
    kind,
    comments,
    tags,
    added,
    iCloudStatus,
};

// Every key, in menu order.
const QList<FileSort> &allFileSorts();
QString rawValue(FileSort sort);
// The key with exactly this raw value (case-sensitive), or no value.
std::optional<FileSort> fileSortFromRawValue(QStringView text);

// Whether the key orders by a text of the item (compared by collation), and
// that text. Other keys order by name, dates or sizes.
bool isTextSort(FileSort sort);
QString sortText(const FileItem &item, FileSort sort);
