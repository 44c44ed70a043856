/*
 * Gives googletest a PrintTo overload for FileItem, so failed comparisons print the item's fields
 * instead of raw bytes.
 */
#pragma once

#include "pane_model/FileItem.h"

#include <ostream>

// Readable FileItems in test failure messages.
inline void PrintTo(const FileItem &item, std::ostream *os)
{
    // Each date prints as ISO 8601 with milliseconds, and an absent date prints as "none".
    auto date = [](const std::optional<QDateTime> &d) {
        return d ? d->toString(Qt::ISODateWithMs).toStdString() : std::string("none");
    };
    *os << "FileItem{url=" << item.url.toStdString() << " name=" << item.name.toStdString()
        << " dir=" << item.isDirectory << " hidden=" << item.isHidden << " size=" << item.size
        << " modified=" << date(item.modifiedAt) << " created=" << date(item.createdAt)
        << " opened=" << date(item.lastOpenedAt) << " kind=" << item.kind.toStdString()
        << " comments=" << item.comments.toStdString() << " tags=" << item.tags.join('|').toStdString()
        << " parent=" << item.isParentEntry << "}";
}
