#pragma once

#include <QString>

// What a file operation does with each of its items.
enum class FileOperationKind {
    Copy,  // copied into the destination folder under a free name
    Move,  // moved into the destination folder under a free name
    Trash, // moved to the Trash; no destination
};

// The operation's name as the progress overlay shows it ("Copy", "Move",
// "Trash"); followed by " did not finish" in the failure notices.
inline QString rawValue(FileOperationKind kind)
{
    switch (kind) {
    case FileOperationKind::Copy:
        return QStringLiteral("Copy");
    case FileOperationKind::Move:
        return QStringLiteral("Move");
    case FileOperationKind::Trash:
        return QStringLiteral("Trash");
    }
    return {};
}
