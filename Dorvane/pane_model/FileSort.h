#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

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
