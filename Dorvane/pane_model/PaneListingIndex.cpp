#include "pane_model/PaneListingIndex.h"

#include "pane_model/FileSystemService.h"
#include "pane_model/TextOrder.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace {

bool isAscii(QStringView text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// Whether every character of `text` fits in one byte of Latin-1.
bool fitsLatin1(QStringView text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0xff; });
}

} // namespace

QString PaneListingIndex::foldedQuery(const QString &query)
{
    return query.normalized(QString::NormalizationForm_C).toCaseFolded();
}

PaneListingIndex::NameQuery::NameQuery(const QString &foldedQuery)
    : folded(foldedQuery)
    , isLatin1(fitsLatin1(foldedQuery))
{
    if (isLatin1)
        latin1 = foldedQuery.toLatin1();
}

PaneListingIndex PaneListingIndex::build(const QList<FileItem> &items)
{
    PaneListingIndex index;
    const qsizetype n = items.size();
    Q_ASSERT(quint64(n) < std::numeric_limits<quint32>::max());
    index.m_items = items;
    qsizetype nameLengths = 0;
    for (const FileItem &item : items)
        nameLengths += item.name.size();
    index.m_foldedLatin1.reserve(size_t(nameLengths));
    index.m_foldedStart.reserve(size_t(n) + 1);
    size_t tableSize = 16;
    while (tableSize < size_t(n) * 2)
        tableSize *= 2;
    index.m_pathTable.assign(tableSize, 0);
    const size_t mask = tableSize - 1;
    const auto addPath = [&](qsizetype i) {
        const QString &path = items.at(i).url;
        for (size_t slot = qHash(path) & mask;; slot = (slot + 1) & mask) {
            const quint32 held = index.m_pathTable[slot];
            if (held == 0) {
                index.m_pathTable[slot] = quint32(i) + 1;
                return;
            }
            if (items.at(held - 1).url == path) {
                index.m_repeatedPaths = true; // the first entry keeps the path
                return;
            }
        }
    };
    for (qsizetype i = 0; i < n; ++i) {
        const FileItem &item = items.at(i);
        const QString &name = item.name;
        if (index.m_foldedIsLatin1 && isAscii(name)) {
            // Most names: NFC leaves ASCII as it is and folding lowers A-Z, so
            // the folded name is written without making it as a text first.
            index.m_foldedStart.push_back(quint32(index.m_foldedLatin1.size()));
            for (QChar c : name) {
                const char16_t u = c.unicode();
                index.m_foldedLatin1.push_back(char(u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u));
            }
            addPath(i);
            continue;
        }
        const QString folded = foldedQuery(name);
        if (index.m_foldedIsLatin1 && !fitsLatin1(folded)) {
            // The first name beyond Latin-1: every name takes two bytes a character.
            index.m_foldedIsLatin1 = false;
            index.m_foldedText.reserve(size_t(nameLengths));
            for (char c : index.m_foldedLatin1)
                index.m_foldedText.push_back(char16_t(uchar(c)));
            std::vector<char>().swap(index.m_foldedLatin1);
        }
        if (index.m_foldedIsLatin1) {
            index.m_foldedStart.push_back(quint32(index.m_foldedLatin1.size()));
            for (QChar c : folded)
                index.m_foldedLatin1.push_back(char(c.unicode()));
        } else {
            index.m_foldedStart.push_back(quint32(index.m_foldedText.size()));
            index.m_foldedText.insert(index.m_foldedText.end(), folded.utf16(), folded.utf16() + folded.size());
        }
        addPath(i);
    }

    const size_t foldedSize = index.m_foldedIsLatin1 ? index.m_foldedLatin1.size() : index.m_foldedText.size();
    Q_ASSERT(foldedSize < std::numeric_limits<quint32>::max());
    index.m_foldedStart.push_back(quint32(foldedSize));
    // Folding may lengthen a name beyond the reserve.
    index.m_foldedLatin1.shrink_to_fit();
    index.m_foldedText.shrink_to_fit();

    // Ranks from the file-system service's own name order, so that every sort
    // agrees with it; it orders positions, so no entry is copied for it.
    const std::vector<qsizetype> byName = FileSystemService::sortedOrder(items, FileSort::name, true);
    index.m_nameRank.resize(size_t(n));
    index.m_isFolder.resize(size_t(n));
    index.m_nameOrder.resize(size_t(n));
    qsizetype rank = -1;
    const FileItem *previous = nullptr;
    for (size_t k = 0; k < byName.size(); ++k) {
        const qsizetype position = byName[k];
        const FileItem &item = items.at(position);
        if (!previous || previous->name != item.name || previous->isDirectory != item.isDirectory)
            ++rank;
        index.m_nameRank[size_t(position)] = quint32(rank);
        index.m_isFolder[size_t(position)] = item.isDirectory;
        index.m_nameOrder[k] = quint32(position);
        previous = &item;
    }
    return index;
}

qsizetype PaneListingIndex::position(const QString &path) const
{
    if (m_pathTable.empty())
        return -1;
    const size_t mask = m_pathTable.size() - 1;
    for (size_t slot = qHash(path) & mask;; slot = (slot + 1) & mask) {
        const quint32 held = m_pathTable[slot];
        if (held == 0)
            return -1;
        if (m_items.at(held - 1).url == path)
            return qsizetype(held) - 1;
    }
}

std::vector<qsizetype> PaneListingIndex::nameOrder(bool ascending) const
{
    if (ascending)
        return std::vector<qsizetype>(m_nameOrder.begin(), m_nameOrder.end());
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

// A least-significant-digit radix sort of 128-bit keys (11 bits a digit,
// twelve digits), ascending. A digit in which every key agrees (the high bits
// of dates, of ranks and of positions, mostly) costs no pass.
template <typename Iterator>
void radixSort(Iterator begin, Iterator end)
{
    const size_t n = size_t(end - begin);
    if (n < 2)
        return;
    constexpr int digitBits = 11;
    constexpr size_t buckets = size_t(1) << digitBits;
    constexpr int digitsPerWord = (64 + digitBits - 1) / digitBits;
    std::vector<quint32> counts(2 * digitsPerWord * buckets, 0);
    for (Iterator it = begin; it != end; ++it) {
        for (int d = 0; d < digitsPerWord; ++d) {
            ++counts[d * buckets + ((it->lo >> (d * digitBits)) & (buckets - 1))];
            ++counts[(digitsPerWord + d) * buckets + ((it->hi >> (d * digitBits)) & (buckets - 1))];
        }
    }
    std::vector<PaneListingIndex::SortKey> from(begin, end), to(n);
    for (int pass = 0; pass < 2 * digitsPerWord; ++pass) {
        quint32 *count = counts.data() + size_t(pass) * buckets;
        const bool high = pass >= digitsPerWord;
        const int shift = (pass % digitsPerWord) * digitBits;
        const auto digit = [&](const PaneListingIndex::SortKey &k) {
            return size_t(((high ? k.hi : k.lo) >> shift) & (buckets - 1));
        };
        if (count[digit(from[0])] == n)
            continue; // every key has the same digit here
        quint32 sum = 0;
        for (size_t b = 0; b < buckets; ++b)
            sum += std::exchange(count[b], sum);
        for (const PaneListingIndex::SortKey &k : from)
            to[count[digit(k)]++] = k;
        from.swap(to);
    }
    std::copy(from.begin(), from.end(), begin);
}

qint64 milliseconds(const FileDate &date)
{
    return date.msecsOr(std::numeric_limits<qint64>::min()); // absent: the distant past
}

} // namespace

std::vector<qsizetype> PaneListingIndex::sortedOrder(const QList<FileItem> &items, FileSort key, bool ascending,
                                                     const QHash<QString, qint64> &readyFolderSizes) const
{
    const qsizetype n = std::min(items.size(), size());
    if (key == FileSort::name && n == items.size())
        return nameOrder(ascending); // O(n): the ranks are the order
    std::vector<qsizetype> order(static_cast<size_t>(n));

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
    // Each entry's place as one 128-bit key, compared as an unsigned number:
    // the key's value, the name rank (none for kinds: equal kinds keep their
    // order) and the position, which makes every key distinct, so an unstable
    // sort gives the stable order. Descending inverts the value and the rank
    // but not the position (equal entries keep the listing order), and folders
    // stay first. A radix sort of these keys makes a sort of 100,000 entries a
    // few passes over 1.6 MB instead of n log n comparisons reading three arrays.
    const bool nameTieBreak = key != FileSort::kind;
    std::vector<SortKey> keys(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i) {
        const size_t p = size_t(i);
        quint64 value = values.empty() ? 0 : quint64(values[p]) ^ (quint64(1) << 63);
        quint64 rank = nameTieBreak ? m_nameRank[p] : 0;
        if (!ascending) {
            value = ~value;
            rank = ~rank & 0xffffffffu;
        }
        keys[p] = {value, (rank << 32) | quint64(p)};
    }
    // Folders first: the folders' keys, then the files', each sorted alone.
    const auto files = std::stable_partition(keys.begin(), keys.end(),
                                             [&](const SortKey &k) { return m_isFolder[size_t(k.lo & 0xffffffffu)] != 0; });
    radixSort(keys.begin(), files);
    radixSort(files, keys.end());
    for (size_t k = 0; k < keys.size(); ++k)
        order[k] = qsizetype(keys[k].lo & 0xffffffffu);
    return order;
}
