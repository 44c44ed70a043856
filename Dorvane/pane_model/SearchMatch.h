#pragma once

#include "pane_model/FileItem.h"

// One hit of a file search: the found entry as read from disk, and whether the
// content query matched the file. Its identity is the item's path.
struct SearchMatch {
    FileItem item;
    bool matchedContent = false;

    const QString &id() const { return item.url; }

    friend bool operator==(const SearchMatch &, const SearchMatch &) = default;
};

inline size_t qHash(const SearchMatch &match, size_t seed = 0)
{
    return qHashMulti(seed, match.item, match.matchedContent);
}
