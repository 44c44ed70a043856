/*
 * Caches the orders and lists derived from one pane's listing. The const readers fill them on
 * first read, and they are dropped in a fixed chain: invalidateSorted() clears the sort-dependent
 * state and calls invalidateFiltered(), which calls invalidateDisplay(). setItems(), orderOnRead()
 * and applyOrdering() first record the sort and filter with recordApplied() and then invalidate;
 * takeOrdering() installs orders made elsewhere after that. Row lookups go from path to listing
 * position and then through shownAt to a displayed row.
 */
#include "pane_model/PaneRows.h"

#include "pane_model/ListingPool.h"
#include "pane_model/PaneTabList.h"

#include <algorithm>
#include <utility>

// Both references are kept, so the tab list and the sizes must outlive this object; the shown
// folder starts as the active tab's, so noting that same folder first changes nothing.
PaneRows::PaneRows(const PaneTabList &tabs, const QHash<QString, FolderSizeState> &folderSizes)
    : m_tabs(tabs)
    , m_folderSizes(folderSizes)
{
    m_derived.shownFolder = m_tabs.active().location;
}

PaneRows::~PaneRows() = default;

// ---------------------------------------------------------------------------
// Changes

void PaneRows::recordApplied(const PaneOrdering::Request &request)
{
    m_derived.sort = request.sort;
    m_derived.ascending = request.ascending;
    m_derived.query = request.query;
}

void PaneRows::setItems(QList<FileItem> items, std::shared_ptr<const PaneListingIndex> index,
                        std::optional<PaneOrdering> ordering, const PaneOrdering::Request &request)
{
    DerivedLists &d = m_derived;
    d.itemsMatchShownFolder = true;
    // The old listing and index are swapped out and passed to ListingPool, and the path hash built
    // for the old items is dropped too.
    ListingPool::releaseInBackground(std::exchange(m_items, std::move(items)));
    d.itemIndex.reset();
    ListingPool::releaseShared(std::exchange(d.index, std::move(index)));
    recordApplied(request);
    // Invalidation has to come before takeOrdering(): done after it, it would clear the orders
    // just installed.
    invalidateSorted();
    if (ordering)
        takeOrdering(std::move(*ordering));
}

void PaneRows::takeOrdering(PaneOrdering ordering)
{
    DerivedLists &d = m_derived;
    d.sortedOrder = std::move(ordering.sorted);
    d.filteredOrder = std::move(ordering.filtered);
    d.shownAt = std::move(ordering.shownAt);
    // The handed-in filter result counts as made for the current query, so a query that later
    // appends to it can narrow it.
    d.previousQuery = d.query;
}

void PaneRows::orderOnRead(const PaneOrdering::Request &request, bool resort)
{
    recordApplied(request);
    if (resort)
        invalidateSorted();
    else
        invalidateFiltered();
}

bool PaneRows::applyOrdering(const PaneOrdering::Request &request, PaneOrdering ordering)
{
    // Compared before recordApplied() overwrites the recorded query.
    const bool queryChanged = request.query != m_derived.query;
    recordApplied(request);
    invalidateSorted();
    takeOrdering(std::move(ordering));
    return queryChanged;
}

bool PaneRows::noteShownFolder(const QString &location)
{
    if (m_derived.shownFolder == location)
        return false;
    m_derived.shownFolder = location;
    // The items still belong to the previous folder; displayItems() then shows only the ".." entry
    // until setItems() arrives.
    m_derived.itemsMatchShownFolder = false;
    invalidateDisplay();
    return true;
}

void PaneRows::invalidateSorted()
{
    // sortedOrder is reset before invalidateFiltered() runs, so that call cannot save the current
    // filter result as a previous one: its positions follow the old sort order, and narrowing from
    // them would give rows in that order.
    m_derived.sortedOrder.reset();
    if (m_derived.sorted)
        ListingPool::releaseInBackground(*std::exchange(m_derived.sorted, std::nullopt));
    m_derived.previousValid = false;
    m_derived.previousFilteredOrder.reset();
    invalidateFiltered();
}

void PaneRows::invalidateFiltered()
{
    DerivedLists &d = m_derived;
    // A filter result made against a sort order still in place is kept, so that a query appending
    // to the current one scans only these matches.
    if (d.filteredOrder && d.sortedOrder) {
        d.previousFilteredOrder = std::move(d.filteredOrder);
        d.previousValid = true;
    }
    d.filteredOrder.reset();
    if (d.filtered)
        ListingPool::releaseInBackground(*std::exchange(d.filtered, std::nullopt));
    invalidateDisplay();
}

void PaneRows::invalidateDisplay()
{
    if (m_derived.display)
        ListingPool::releaseInBackground(*std::exchange(m_derived.display, std::nullopt));
    m_derived.rows.reset();
    m_derived.shownAt.reset();
    // The lookup count restarts, so the next two displayRow() calls scan again instead of building
    // the hash.
    m_derived.scannedLookups = 0;
}

// ---------------------------------------------------------------------------
// Derived lists
const std::vector<qsizetype> &PaneRows::sortedOrder() const
{
    DerivedLists &d = m_derived;
    if (!d.sortedOrder) {
        if (!d.index)
            d.index = std::make_shared<const PaneListingIndex>(PaneListingIndex::build(m_items));
        QHash<QString, qint64> readySizes;
        if (d.sort == FileSort::size)
            readySizes = PaneOrdering::readySizes(m_folderSizes);
        d.sortedOrder = std::make_shared<const DerivedLists::Order>(
            d.index->sortedOrder(m_items, d.sort, d.ascending, readySizes));
    }
    return *d.sortedOrder;
}

const std::vector<qsizetype> &PaneRows::filteredOrder() const
{
    return *sharedFilteredOrder();
}

std::shared_ptr<const std::vector<qsizetype>> PaneRows::sharedFilteredOrder() const
{
    DerivedLists &d = m_derived;
    (void)sortedOrder();
    if (d.query.isEmpty())
        return d.sortedOrder;
    if (!d.filteredOrder) {
        // A query that extends the previous one can only match a subset of its
        // matches (containment of a longer NFC text implies containment of its
        // NFC prefix), so only those are scanned again.
        const bool narrowing = d.previousValid && PaneOrdering::extendsQuery(d.query, d.previousQuery);
        const std::vector<qsizetype> *source
            = narrowing && d.previousFilteredOrder ? d.previousFilteredOrder.get() : nullptr;
        // The cached sorted order is passed in so compute() does not sort again, which is also why
        // no ready sizes are given.
        d.filteredOrder
            = PaneOrdering::compute(m_items, *d.index, {d.sort, d.ascending, d.query, {}}, d.sortedOrder, source)
                  .filtered;
        d.previousQuery = d.query;
    }
    return d.filteredOrder;
}

QList<FileItem> PaneRows::itemsAt(const std::vector<qsizetype> &positions) const
{
    QList<FileItem> result;
    result.reserve(qsizetype(positions.size()));
    for (qsizetype position : positions)
        result.append(m_items.at(position));
    return result;
}

const QList<FileItem> &PaneRows::sortedItems() const
{
    DerivedLists &d = m_derived;
    if (!d.sorted)
        d.sorted = itemsAt(sortedOrder());
    return *d.sorted;
}

const QList<FileItem> &PaneRows::filteredItems() const
{
    if (m_derived.query.isEmpty())
        return sortedItems();
    DerivedLists &d = m_derived;
    if (!d.filtered)
        d.filtered = itemsAt(filteredOrder());
    return *d.filtered;
}

const PaneDisplayRows &PaneRows::displayItems() const
{
    DerivedLists &d = m_derived;
    if (!d.display) {
        std::optional<FileItem> parent = FileItem::parent(m_tabs.active().location);
        // While the items belong to the previous folder, the rows are an empty list plus the ".."
        // of the active tab's folder, when FileItem::parent gives one.
        if (d.itemsMatchShownFolder)
            d.display.emplace(m_items, sharedFilteredOrder(), std::move(parent));
        else
            d.display.emplace(QList<FileItem>(), std::make_shared<const DerivedLists::Order>(), std::move(parent));
    }
    return *d.display;
}

qsizetype PaneRows::displayRow(const QString &path) const
{
    DerivedLists &d = m_derived;
    const PaneDisplayRows &display = displayItems();
    // The ".." entry is matched first; it exists even while the items belong to another folder.
    if (display.hasParentEntry() && display.at(0).url == path)
        return 0;
    if (!d.itemsMatchShownFolder)
        return -1;
    const ItemPositions positions = itemPositions();
    if (!positions.repeatedPaths) {
        // The entry's position in the listing (hashed once per listing), then
        // its row: an O(n) table of integers per change of sort or filter
        // instead of a hash of every displayed path.
        const qsizetype position = positions.position(path);
        if (position < 0)
            return -1;
        if (!d.shownAt)
            d.shownAt = PaneOrdering::shownAtOf(filteredOrder(), m_items.size());
        const qint32 shown = (*d.shownAt)[size_t(position)];
        // Example: a shownAt value of 4 gives row 5 with a ".." row, and row 4 without one.
        return shown < 0 ? -1 : (display.hasParentEntry() ? 1 : 0) + qsizetype(shown);
    }
    if (!d.rows && ++d.scannedLookups <= 2) {
        // One or two questions after a change are answered by a scan; a third
        // pays for the index (cursor moves ask once per move).
        for (qsizetype i = 0; i < display.size(); ++i) {
            if (display.at(i).url == path)
                return i;
        }
        return -1;
    }
    if (!d.rows) {
        QHash<QString, qsizetype> rows;
        rows.reserve(display.size());
        // The first entry with a path wins, as a scan from the top would find.
        for (qsizetype i = display.size() - 1; i >= 0; --i)
            rows.insert(display.at(i).url, i);
        d.rows = std::move(rows);
    }
    return d.rows->value(path, -1);
}

PaneRows::ItemPositions PaneRows::itemPositions() const
{
    DerivedLists &d = m_derived;
    // The listing's own index serves only when its size equals the item count; otherwise a hash of
    // first positions is built once and kept until setItems().
    if (d.index && d.index->size() == m_items.size())
        return {d.index.get(), nullptr, d.index->hasRepeatedPaths()};
    if (!d.itemIndex) {
        QHash<QString, qsizetype> index;
        index.reserve(m_items.size());
        d.itemsHaveRepeatedPaths = false;
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            if (!index.contains(m_items.at(i).url))
                index.insert(m_items.at(i).url, i);
            else
                d.itemsHaveRepeatedPaths = true;
        }
        d.itemIndex = std::move(index);
    }
    return {nullptr, &*d.itemIndex, d.itemsHaveRepeatedPaths};
}

QList<FileItem> PaneRows::selectedItems(const QSet<QString> &selection) const
{
    if (selection.isEmpty())
        return {};
    const ItemPositions index = itemPositions();
    // Every raw entry with a selected path, in listing order: a few selected
    // paths are looked up, a large selection is matched in one pass.
    QList<qsizetype> positions;
    // Example: 10 selected among 100 items gives 80 < 100, so each path is looked up and the
    // positions are sorted back into listing order. Repeated paths force the full pass, since a
    // lookup finds only the first copy.
    if (!index.repeatedPaths && selection.size() * 8 < m_items.size()) {
        for (const QString &path : selection) {
            const qsizetype position = index.position(path);
            if (position >= 0)
                positions.append(position);
        }
        std::sort(positions.begin(), positions.end());
    } else {
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            if (selection.contains(m_items.at(i).url))
                positions.append(i);
        }
    }
    QList<FileItem> result;
    result.reserve(positions.size());
    for (qsizetype i : std::as_const(positions))
        result.append(m_items.at(i));
    return result;
}
