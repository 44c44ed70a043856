#pragma once

#include "pane_model/FileItem.h"
#include "pane_model/FileSort.h"
#include "pane_model/FolderSizeState.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

class PaneListingIndex;

// The sort and filter orders of one listing, as positions into it, made in one
// go on any thread. Listings of backgroundThreshold() entries or more are
// ordered this way on the listing pool (a sort of a million entries takes half
// a second); smaller ones by PaneRows when first read. Either way the orders
// come from the listing's PaneListingIndex: an integer sort of n positions and
// one scan of the folded names per filter (or of the previous matches only,
// when the query only appends to the previous one).
struct PaneOrdering {
    // The sort and filter an ordering is made for.
    struct Request {
        FileSort sort = FileSort::name;
        bool ascending = true;
        QString query;
        QHash<QString, qint64> readySizes; // ready folder sizes, only when sorted by size
    };

    std::shared_ptr<const std::vector<qsizetype>> sorted;
    std::shared_ptr<const std::vector<qsizetype>> filtered; // absent for an empty query
    // Listing position -> place among the entries shown (not counting ".."), or -1.
    std::shared_ptr<const std::vector<qint32>> shownAt;

    // `sorted` (when given) is already the sorted order of the request;
    // `narrowFrom` (when given) holds every position that can match.
    static PaneOrdering compute(const QList<FileItem> &items, const PaneListingIndex &index, const Request &request,
                                std::shared_ptr<const std::vector<qsizetype>> sorted = nullptr,
                                const std::vector<qsizetype> *narrowFrom = nullptr, bool withShownAt = false);

    // Listing position -> place in `shown`, or -1, for a listing of `count` entries.
    static std::shared_ptr<const std::vector<qint32>> shownAtOf(const std::vector<qsizetype> &shown, qsizetype count);

    // Whether a filter `query` can only match a subset of what `previous` matched:
    // containment of a longer NFC text implies containment of its NFC prefix.
    static bool extendsQuery(const QString &query, const QString &previous);

    // The measured sizes among `sizes`, the only ones a size sort reads.
    static QHash<QString, qint64> readySizes(const QHash<QString, FolderSizeState> &sizes);

    // Listings of at least this many entries are ordered on the listing pool.
    static qsizetype backgroundThreshold();
    // 0 restores the default of 200,000.
    static void setBackgroundThreshold(qsizetype entries);
};
