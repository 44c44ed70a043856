#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What a finished file operation did, handed to its completion: the failure
// that ended it (a plain sentence for the user), the items it made in the
// destination folder before that, under their final names, and what the user
// should know of items that went through all the same.
struct OperationOutcome {
    std::optional<QString> failure; // none when every item went through
    QStringList made;               // copies and moved items, in order; empty for Trash
    QStringList notes;              // items that arrived without their tags and comments

    bool succeeded() const { return !failure.has_value(); }
};
