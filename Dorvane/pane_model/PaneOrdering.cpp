#include "pane_model/PaneOrdering.h"

#include "pane_model/PaneListingIndex.h"

namespace {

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
        std::vector<qsizetype> result;
        for (qsizetype position : narrowFrom ? *narrowFrom : *ordering.sorted) {
            if (index.nameContains(position, query))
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
    std::vector<qint32> at(size_t(count), -1);
    for (size_t i = 0; i < shown.size(); ++i)
        at[size_t(shown[i])] = qint32(i);
    return std::make_shared<const std::vector<qint32>>(std::move(at));
}

bool PaneOrdering::extendsQuery(const QString &query, const QString &previous)
{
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
