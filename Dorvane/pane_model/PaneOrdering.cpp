/*
 * Builds the sort and filter orders of one listing as vectors of positions, plus an optional
 * inverse table from listing position to shown place, and holds the process-wide entry count at or
 * above which ordering is requested on the listing pool. compute() reuses a given sorted order or
 * asks the PaneListingIndex for one, then filters by scanning names in listing order and keeping
 * the matches in the candidates' order.
 */
#include "pane_model/PaneOrdering.h"

#include "pane_model/PaneListingIndex.h"

namespace {

// Read by backgroundThreshold(); setBackgroundThreshold() replaces it, and a value of 0 or less
// restores this default.
qsizetype backgroundOrderingThreshold = 200000;

} // namespace

PaneOrdering PaneOrdering::compute(const QList<FileItem> &items, const PaneListingIndex &index, const Request &request,
                                   std::shared_ptr<const std::vector<qsizetype>> sorted,
                                   const std::vector<qsizetype> *narrowFrom, bool withShownAt)
{
    PaneOrdering ordering;
    ordering.sorted = sorted ? std::move(sorted)
                             : std::make_shared<const std::vector<qsizetype>>(
                                 index.sortedOrder(items, request.sort, request.ascending, request.readySizes));
    if (!request.query.isEmpty()) {
        const PaneListingIndex::NameQuery query(PaneListingIndex::foldedQuery(request.query));
        // The names are read in listing order, the order in which the items
        // and their texts lie in memory (in the sorted order a scan would jump
        // about tens of megabytes on a large listing, a cache miss or two per
        // name); the result then follows the given order. 1 byte per entry.
        const std::vector<qsizetype> &candidates = narrowFrom ? *narrowFrom : *ordering.sorted;
        const size_t n = size_t(index.size());
        // With narrowFrom only its positions start marked; without it every position is a
        // candidate. Example: n = 8 and narrowFrom {5, 2} mark positions 2 and 5, only those two
        // are tested, and if both match the result is {5, 2}, in narrowFrom's order.
        std::vector<char> matches(n, narrowFrom ? 0 : 1);
        if (narrowFrom) {
            for (qsizetype position : candidates)
                matches[size_t(position)] = 1;
        }
        for (size_t position = 0; position < n; ++position) {
            if (matches[position])
                matches[position] = index.nameContains(qsizetype(position), query) ? 1 : 0;
        }
        std::vector<qsizetype> result;
        for (qsizetype position : candidates) {
            if (matches[size_t(position)])
                result.push_back(position);
        }
        ordering.filtered = std::make_shared<const std::vector<qsizetype>>(std::move(result));
    }
    if (withShownAt)
        ordering.shownAt = shownAtOf(ordering.filtered ? *ordering.filtered : *ordering.sorted, items.size());
    return ordering;
}

std::shared_ptr<const std::vector<qint32>> PaneOrdering::shownAtOf(const std::vector<qsizetype> &shown, qsizetype count)
{
    // Example: shown {3, 0} with count 4 gives {1, -1, -1, 0}.
    std::vector<qint32> at(size_t(count), -1);
    for (size_t i = 0; i < shown.size(); ++i)
        at[size_t(shown[i])] = qint32(i);
    return std::make_shared<const std::vector<qint32>>(std::move(at));
}

bool PaneOrdering::extendsQuery(const QString &query, const QString &previous)
{
    // An empty previous query gives false, so nothing is narrowed from it; "ab" extends "a".
    return !previous.isEmpty()
        && query.normalized(QString::NormalizationForm_C).startsWith(previous.normalized(QString::NormalizationForm_C));
}

QHash<QString, qint64> PaneOrdering::readySizes(const QHash<QString, FolderSizeState> &sizes)
{
    QHash<QString, qint64> ready;
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
        if (it.value().isReady())
            ready.insert(it.key(), it.value().bytes());
    }
    return ready;
}

qsizetype PaneOrdering::backgroundThreshold()
{
    return backgroundOrderingThreshold;
}

void PaneOrdering::setBackgroundThreshold(qsizetype entries)
{
    backgroundOrderingThreshold = entries > 0 ? entries : 200000;
}
