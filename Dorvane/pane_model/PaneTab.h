#pragma once

#include "pane_model/FileItem.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// One tab of a pane with its own folder history.
//
// Invariants (kept by PaneModel, the only writer): `history` is never empty,
// `historyIndex` lies within it and `history[historyIndex] == location`; a tab
// shows search results exactly when `virtualItems` is present. `id` is made
// once, when the tab is created, and kept for the tab's whole life, also when it
// moves to the other pane.
//
// A tab lives for the whole run, and so may its history: `location` and
// `history` hold compact copies of the paths they were given
// (TextBlocks::compactCopy), never a listing's text, which would keep its
// listing's 16 KiB block of paths alive with it. make() and PaneTabList make
// them so.
struct PaneTab {
    QUuid id;
    QString location;                            // standardized folder; for search results, the searched folder
    std::optional<QString> titleOverride;        // only on a search-results tab
    QStringList history;                         // folders shown, oldest first
    qsizetype historyIndex = 0;                  // position of `location` in `history`
    std::optional<QList<FileItem>> virtualItems; // the entries of a search-results tab

    // A new folder tab: a fresh id, `folder` standardized, a history of that one folder.
    static PaneTab make(const QString &folder);

    bool isSearchResults() const { return virtualItems.has_value(); }

    // The override, else "File System" for "/", else the folder's last path
    // component (the whole path when that is empty).
    QString title() const;

    friend bool operator==(const PaneTab &, const PaneTab &) = default;
};
