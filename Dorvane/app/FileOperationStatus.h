#pragma once

#include "app/FileOperationKind.h"

#include <QString>
#include <QUuid>

#include <optional>

// The progress record of one file operation.
struct FileOperationStatus {
    QUuid id; // fixed, fresh for each operation
    FileOperationKind kind = FileOperationKind::Copy;
    int total = 0;                  // number of source items given (not what folders hold)
    int completed = 0;              // index of the item in progress; total after success;
                                    // after a failure the index of the failing item
    QString currentName;            // last path component of the item in progress
    std::optional<QString> failure; // what ended the operation; none while running and after success
    bool isFinished = false;

    bool operator==(const FileOperationStatus &) const = default;
};
