#pragma once

#include "pane_model/FileItem.h"
#include "pane_model/FileSort.h"
#include "pane_model/FolderSizeState.h"
#include "pane_model/PaneDisplayRows.h"
#include "pane_model/PaneListingIndex.h"
#include "pane_model/PaneOrdering.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class PaneTabList;

// The rows of one pane: the raw listing of its active tab and the lists derived
// from it (sorted, filtered, the displayed rows with their ".." entry), the
// path-to-row index and the selected entries in listing order. PaneModel owns
// one; it decides when the listing, the sort or the filter change and tells
// this type, which keeps the caches consistent with them. Nothing here emits
// or starts work: the background ordering of large listings is requested by
// PaneModel (which holds the generation counters) and handed in as a
// PaneOrdering.
//
// The derived lists are cached and rebuilt only when something they depend on
// changes; their contents are always exactly what recomputing them would give.
// They read the active tab's folder (for the ".." entry) from the pane's tabs
// and the ready folder sizes (for a size sort) from the pane's sizes when they
// are rebuilt.
//
// Cost model for a listing of n entries: the listing worker ranks the names
// once (PaneListingIndex); a sort change is then an integer sort of n positions;
// a filter change scans the NFC names once (or, when a character was appended,
// only the previous matches); the displayed rows are copied out once per change.
// The path-to-row index is built when a second lookup comes after a change
// (n hash inserts) and then answers cursor moves in O(1); a single lookup scans.
// The displayed rows are never copied: they are the listing read through the
// filtered order (PaneDisplayRows shares both). The sorted and filtered lists
// themselves are only copied out when asked for (tests; no view asks).
//
// Listings of PaneOrdering::backgroundThreshold() entries or more are sorted
// and filtered on the listing pool instead: the listing worker hands back the
// orders for the sort and filter asked for with the listing, and a later change
// of sort, direction, filter or (sorted by size) folder sizes is computed there
// under its own generation counter. Until it is back the displayed rows,
// sortedItems() and filteredItems() stay those of the sort and filter last
// applied (appliedQuery() and the sort kept with it) and the pane is loading;
// then they change at once.
class PaneRows
{
public:
    PaneRows(const PaneTabList &tabs, const QHash<QString, FolderSizeState> &folderSizes);
    ~PaneRows();

    // The raw listing: unsorted, unfiltered, without "..".
    const QList<FileItem> &items() const { return m_items; }
    const QList<FileItem> &sortedItems() const;
    const QList<FileItem> &filteredItems() const;
    const PaneDisplayRows &displayItems() const;
    // The row of the displayed entry with exactly this path, or -1.
    qsizetype displayRow(const QString &path) const;
    // The entries with a path in `selection`, in the order of items().
    QList<FileItem> selectedItems(const QSet<QString> &selection) const;

    // A new listing, ordered for `applied`: with `ordering` when it was made
    // for it (on the listing pool), else on first read.
    void setItems(QList<FileItem> items, std::shared_ptr<const PaneListingIndex> index,
                  std::optional<PaneOrdering> ordering, const PaneOrdering::Request &applied);
    // A change of sort or filter ordered here on the next read; `resort` when the
    // sort order (or the sizes it reads) changed or was never made, else only
    // the filter changed.
    void orderOnRead(const PaneOrdering::Request &applied, bool resort);
    // Orders made on the listing pool for `request`; true when its query differs
    // from the one applied before.
    bool applyOrdering(const PaneOrdering::Request &request, PaneOrdering ordering);

    // What a background ordering starts from.
    bool hasSortedOrder() const { return bool(m_derived.sortedOrder); }
    const std::shared_ptr<const PaneListingIndex> &index() const { return m_derived.index; }
    const std::shared_ptr<const std::vector<qsizetype>> &appliedSortedOrder() const { return m_derived.sortedOrder; }
    const std::shared_ptr<const std::vector<qsizetype>> &appliedFilteredOrder() const
    {
        return m_derived.filteredOrder;
    }
    const QString &appliedQuery() const { return m_derived.query; }

    // False from a change of the shown folder until its listing arrives: the
    // items then still belong to the folder shown before.
    bool itemsMatchShownFolder() const { return m_derived.itemsMatchShownFolder; }
    // Records the folder the pane shows now; true (and the displayed rows
    // emptied but for "..") when it differs from the one recorded before.
    bool noteShownFolder(const QString &location);

private:
    struct DerivedLists {
        using Order = std::vector<qsizetype>;
        std::shared_ptr<const PaneListingIndex> index; // of m_items; absent until built
        // The sort and filter the orders below were computed for.
        FileSort sort = FileSort::name;
        bool ascending = true;
        QString query;
        std::shared_ptr<const Order> sortedOrder;
        std::optional<QList<FileItem>> sorted;
        std::shared_ptr<const Order> filteredOrder; // absent while the filter is empty
        std::optional<QList<FileItem>> filtered;
        // The last filter result and its query while the sort order is unchanged: a
        // query that only appends to it narrows that result instead of rescanning.
        std::shared_ptr<const Order> previousFilteredOrder;
        QString previousQuery;
        bool previousValid = false;
        std::optional<PaneDisplayRows> display;
        bool itemsMatchShownFolder = true;
        std::optional<QHash<QString, qsizetype>> rows;
        int scannedLookups = 0;
        // Listing position -> place among the shown entries (the row without the
        // ".." entry), or -1; made with a background order, else on first use.
        std::shared_ptr<const std::vector<qint32>> shownAt;
        std::optional<QHash<QString, qsizetype>> itemIndex; // path -> first position in items()
        bool itemsHaveRepeatedPaths = false;                // search results may repeat an entry
        QString shownFolder;
    };
    struct ItemPositions {
        const PaneListingIndex *listing;        // the listing's own index, or
        const QHash<QString, qsizetype> *index; // path -> first position in items()
        bool repeatedPaths;
        qsizetype position(const QString &path) const
        {
            return listing ? listing->position(path) : index->value(path, -1);
        }
    };

    const std::vector<qsizetype> &sortedOrder() const;
    const std::vector<qsizetype> &filteredOrder() const;
    std::shared_ptr<const std::vector<qsizetype>> sharedFilteredOrder() const;
    ItemPositions itemPositions() const;
    QList<FileItem> itemsAt(const std::vector<qsizetype> &positions) const;
    // Notes the sort and filter the orders are (about to be) made for.
    void recordApplied(const PaneOrdering::Request &request);
    // Takes orders made for the sort and filter recorded last.
    void takeOrdering(PaneOrdering ordering);
    void invalidateSorted();
    void invalidateFiltered();
    void invalidateDisplay();

    const PaneTabList &m_tabs;
    const QHash<QString, FolderSizeState> &m_folderSizes;
    QList<FileItem> m_items;
    // Caches filled by the const readers.
    mutable DerivedLists m_derived;
};
