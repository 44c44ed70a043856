#include "pane_model/PaneListingIndex.h"

#include "pane_model/FileSystemService.h"
#include "pane_model/TextOrder.h"

#include <algorithm>
#include <limits>
#include <numeric>

QString PaneListingIndex::foldedQuery(const QString &query)
{
    return query.normalized(QString::NormalizationForm_C).toCaseFolded();
}

PaneListingIndex PaneListingIndex::build(const QList<FileItem> &items)
{
    PaneListingIndex index;
    const qsizetype n = items.size();
    index.m_foldedNames.reserve(n);
    index.m_positions.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const FileItem &item = items.at(i);
        index.m_foldedNames.append(foldedQuery(item.name));
        if (!index.m_positions.contains(item.url))
            index.m_positions.insert(item.url, i);
        else
            index.m_repeatedPaths = true;
    }

    // Ranks from the file-system service's own name order, so that every sort
    // agrees with it. The name order reads only names and the folder flag, so
    // it is asked about stand-ins that carry each entry's position as their path.
    QList<FileItem> standIns;
    standIns.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        FileItem standIn;
        standIn.url = QString::number(i);
        standIn.name = items.at(i).name;
        standIn.isDirectory = items.at(i).isDirectory;
        standIns.append(std::move(standIn));
    }
    const QList<FileItem> byName = FileSystemService::sorted(std::move(standIns), FileSort::name, true);
    index.m_nameRank.resize(size_t(n));
    index.m_isFolder.resize(size_t(n));
    index.m_nameOrder.resize(size_t(n));
    qsizetype rank = -1;
    const FileItem *previous = nullptr;
    for (qsizetype k = 0; k < byName.size(); ++k) {
        const FileItem &standIn = byName.at(k);
        if (!previous || previous->name != standIn.name || previous->isDirectory != standIn.isDirectory)
            ++rank;
        const qsizetype position = standIn.url.toLongLong();
        index.m_nameRank[size_t(position)] = rank;
        index.m_isFolder[size_t(position)] = standIn.isDirectory;
        index.m_nameOrder[size_t(k)] = position;
        previous = &standIn;
    }
    return index;
}

std::vector<qsizetype> PaneListingIndex::nameOrder(bool ascending) const
{
    if (ascending)
        return m_nameOrder;
    // Descending: the runs of equal names in reverse, each run keeping the
    // listing order, folders still first (their ranks are all below the files').
    std::vector<std::pair<size_t, size_t>> runs; // [begin, end) in m_nameOrder
    for (size_t begin = 0; begin < m_nameOrder.size();) {
        size_t end = begin + 1;
        while (end < m_nameOrder.size() && m_nameRank[size_t(m_nameOrder[end])] == m_nameRank[size_t(m_nameOrder[begin])])
            ++end;
        runs.emplace_back(begin, end);
        begin = end;
    }
    std::vector<qsizetype> order;
    order.reserve(m_nameOrder.size());
    auto emitGroup = [&](bool folders) {
        for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
            if (m_isFolder[size_t(m_nameOrder[run->first])] != folders)
                continue;
            order.insert(order.end(), m_nameOrder.begin() + qsizetype(run->first), m_nameOrder.begin() + qsizetype(run->second));
        }
    };
    emitGroup(true);
    emitGroup(false);
    return order;
}

namespace {

qint64 milliseconds(const std::optional<QDateTime> &date)
{
    return date ? date->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min(); // absent: the distant past
}

} // namespace

std::vector<qsizetype> PaneListingIndex::sortedOrder(const QList<FileItem> &items, FileSort key, bool ascending,
                                                     const QHash<QString, qint64> &readyFolderSizes) const
{
    const qsizetype n = std::min(items.size(), size());
    if (key == FileSort::name && n == items.size())
        return nameOrder(ascending); // O(n): the ranks are the order
    std::vector<qsizetype> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), qsizetype(0));

    // The key of each entry as one integer: a rank among the distinct texts
    // (few: kinds, tags, comments) or the date or size itself.
    std::vector<qint64> values;
    if (key != FileSort::name) {
        values.resize(size_t(n));
        if (isTextSort(key)) {
            QHash<QString, qint64> rankOfText;
            std::vector<QString> texts(static_cast<size_t>(n));
            for (qsizetype i = 0; i < n; ++i) {
                texts[size_t(i)] = sortText(items.at(i), key);
                rankOfText.insert(texts[size_t(i)], 0);
            }
            QStringList distinct = rankOfText.keys();
            const TextOrder textOrder;
            std::sort(distinct.begin(), distinct.end(),
                      [&](const QString &a, const QString &b) { return textOrder.compare(a, b) < 0; });
            for (qsizetype r = 0; r < distinct.size(); ++r)
                rankOfText.insert(distinct.at(r), r);
            for (qsizetype i = 0; i < n; ++i)
                values[size_t(i)] = rankOfText.value(texts[size_t(i)]);
        } else {
            for (qsizetype i = 0; i < n; ++i) {
                const FileItem &item = items.at(i);
                switch (key) {
                case FileSort::modified:
                    values[size_t(i)] = milliseconds(item.modifiedAt);
                    break;
                case FileSort::created:
                    values[size_t(i)] = milliseconds(item.createdAt);
                    break;
                case FileSort::lastOpened:
                    values[size_t(i)] = milliseconds(item.lastOpenedAt);
                    break;
                case FileSort::added:
                    values[size_t(i)] = milliseconds(item.addedAt);
                    break;
                case FileSort::size:
                    values[size_t(i)] = item.isDirectory ? readyFolderSizes.value(item.url, 0) : item.size;
                    break;
                default:
                    break;
                }
            }
        }
    }
    const std::vector<char> &folder = m_isFolder;

    const bool nameTieBreak = key != FileSort::kind; // equal kinds keep their order
    auto compare = [&](qsizetype a, qsizetype b) -> int {
        if (!values.empty()) {
            const qint64 x = values[size_t(a)], y = values[size_t(b)];
            if (x != y)
                return x < y ? -1 : 1;
            if (!nameTieBreak)
                return 0;
        }
        const qsizetype p = m_nameRank[size_t(a)], q = m_nameRank[size_t(b)];
        return p < q ? -1 : (p > q ? 1 : 0);
    };
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        if (folder[size_t(a)] != folder[size_t(b)])
            return bool(folder[size_t(a)]); // folders first, in both directions
        const int r = compare(a, b);
        return ascending ? r < 0 : r > 0;
    });
    return order;
}
