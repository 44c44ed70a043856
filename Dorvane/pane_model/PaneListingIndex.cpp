#include "pane_model/PaneListingIndex.h"

#include "pane_model/FileSystemService.h"
#include "pane_model/TextOrder.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include <malloc.h>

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
    // Ranks come from the file-system service's own name order, so that every
    // sort agrees with it; it orders positions, so no entry is copied for it.
    // It is made first: its collation keys and positions (more than half of
    // what the index keeps) are freed before the index's own tables exist,
    // instead of adding to them at the listing's highest memory.
    index.m_nameOrder = FileSystemService::sortedPositions(items, FileSort::name, true);
    // The keys were made on several threads, in the C library's other heaps,
    // where the tables below cannot reuse them: give their pages back first.
    // Worth it only for a large listing (2 ms on 100,000 entries, 8 on a
    // million, about 15 MB given back there); small ones keep what they have.
#ifndef QUILLON_SANITIZE
    if (n >= 50000)
        malloc_trim(0);
#endif
    index.m_foldedStart.reserve(size_t(n) + 1);
    index.m_pathTable.assign(size_t(n) + size_t(n) / 2 + 16, 0);
    const size_t tableSize = index.m_pathTable.size();
    const auto addPath = [&](qsizetype i) {
        const QString &path = items.at(i).url;
        for (size_t slot = index.pathSlot(path);; slot = slot + 1 == tableSize ? 0 : slot + 1) {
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
    // Lower-case ASCII names are their own folded form: they take no room
    // here (an empty range) and a scan reads them in the items.
    const auto isOwnFoldedForm = [](const QString &name) {
        return std::all_of(name.cbegin(), name.cend(),
                           [](QChar c) { return c.unicode() < 0x80 && !(c.unicode() >= 'A' && c.unicode() <= 'Z'); });
    };
    qsizetype foldedLengths = 0;
    for (const FileItem &item : items) {
        if (!isOwnFoldedForm(item.name))
            foldedLengths += item.name.size();
    }
    index.m_foldedLatin1.reserve(size_t(foldedLengths));
    for (qsizetype i = 0; i < n; ++i) {
        const FileItem &item = items.at(i);
        const QString &name = item.name;
        if (isOwnFoldedForm(name)) {
            index.m_foldedStart.push_back(
                quint32(index.m_foldedIsLatin1 ? index.m_foldedLatin1.size() : index.m_foldedText.size()));
            addPath(i);
            continue;
        }
        if (index.m_foldedIsLatin1 && isAscii(name)) {
            // NFC leaves ASCII as it is and folding lowers A-Z, so the folded
            // name is written without making it as a text first.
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
            index.m_foldedText.reserve(size_t(foldedLengths));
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

    index.m_flags.resize(size_t(n));
    const FileItem *previous = nullptr;
    for (const quint32 position : index.m_nameOrder) {
        const FileItem &item = items.at(position);
        char flags = item.isDirectory ? Folder : 0;
        if (previous && previous->name == item.name && previous->isDirectory == item.isDirectory)
            flags |= SameNameAsPrevious;
        index.m_flags[position] = flags;
        previous = &item;
    }
    return index;
}

size_t PaneListingIndex::pathSlot(const QString &path) const
{
    // The hash scaled to the table's size (no power of two needed).
    __extension__ typedef unsigned __int128 Wide;
    return size_t(Wide(qHash(path)) * m_pathTable.size() >> 64);
}

qsizetype PaneListingIndex::position(const QString &path) const
{
    if (m_pathTable.empty())
        return -1;
    const size_t tableSize = m_pathTable.size();
    for (size_t slot = pathSlot(path);; slot = slot + 1 == tableSize ? 0 : slot + 1) {
        const quint32 held = m_pathTable[slot];
        if (held == 0)
            return -1;
        if (m_items.at(held - 1).url == path)
            return qsizetype(held) - 1;
    }
}

std::vector<quint32> PaneListingIndex::nameRanks() const
{
    std::vector<quint32> ranks(m_nameOrder.size());
    quint32 rank = 0;
    for (size_t k = 0; k < m_nameOrder.size(); ++k) {
        const quint32 position = m_nameOrder[k];
        if (k > 0 && !(m_flags[position] & SameNameAsPrevious))
            ++rank;
        ranks[position] = rank;
    }
    return ranks;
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
        while (end < m_nameOrder.size() && (m_flags[size_t(m_nameOrder[end])] & SameNameAsPrevious))
            ++end;
        runs.emplace_back(begin, end);
        begin = end;
    }
    std::vector<qsizetype> order;
    order.reserve(m_nameOrder.size());
    auto emitGroup = [&](bool folders) {
        for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
            if (bool(m_flags[size_t(m_nameOrder[run->first])] & Folder) != folders)
                continue;
            order.insert(order.end(), m_nameOrder.begin() + qsizetype(run->first),
                         m_nameOrder.begin() + qsizetype(run->second));
        }
    };
    emitGroup(true);
    emitGroup(false);
    return order;
}

namespace {

// A stable least-significant-digit radix sort of the positions in `order`
// by several keys read in place, the least significant first: `digitOf(key,
// digit, position)` gives 11 bits of a key, `digits[key]` how many it has.
// The positions are the only values moved (4 bytes each, plus a scratch array
// of the same size); a digit in which all positions agree (the high bits of
// ranks and of dates, mostly) costs no pass.
template <typename DigitOf>
void radixSortPositions(std::vector<quint32> &order, std::vector<quint32> &scratch, size_t begin, size_t end,
                        const std::vector<int> &digits, DigitOf digitOf)
{
    const size_t n = end - begin;
    if (n < 2)
        return;
    constexpr size_t buckets = size_t(1) << 11;
    size_t passes = 0;
    for (int count : digits)
        passes += size_t(count);
    std::vector<quint32> counts(passes * buckets, 0);
    for (size_t i = begin; i < end; ++i) {
        size_t pass = 0;
        for (size_t key = 0; key < digits.size(); ++key) {
            for (int d = 0; d < digits[key]; ++d, ++pass)
                ++counts[pass * buckets + digitOf(key, d, order[i])];
        }
    }
    quint32 *from = order.data() + begin;
    quint32 *to = scratch.data() + begin;
    size_t pass = 0;
    for (size_t key = 0; key < digits.size(); ++key) {
        for (int d = 0; d < digits[key]; ++d, ++pass) {
            quint32 *count = counts.data() + pass * buckets;
            if (count[digitOf(key, d, from[0])] == n)
                continue; // every position has the same digit here
            quint32 sum = 0;
            for (size_t b = 0; b < buckets; ++b)
                sum += std::exchange(count[b], sum);
            for (size_t i = 0; i < n; ++i)
                to[count[digitOf(key, d, from[i])]++] = from[i];
            std::swap(from, to);
        }
    }
    if (from != order.data() + begin)
        std::copy(from, from + n, order.data() + begin);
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
            // Each entry's text as the number of its distinct text. The texts
            // of a kind (and comments) are one shared QString per text, so most
            // entries are told by the address of their characters alone, which
            // the items keep alive; joined tags are made afresh per entry and
            // always go by their characters.
            const bool sharedTexts = key != FileSort::tags;
            QHash<QString, quint32> idOfText;
            QHash<const void *, quint32> idOfData;
            QStringList distinct;
            std::vector<quint32> textId(static_cast<size_t>(n));
            const void *lastData = nullptr;
            quint32 lastId = 0;
            for (qsizetype i = 0; i < n; ++i) {
                const QString text = sortText(items.at(i), key);
                const void *data = text.constData();
                if (sharedTexts && data == lastData) {
                    textId[size_t(i)] = lastId;
                    continue;
                }
                const auto known = sharedTexts ? idOfData.constFind(data) : idOfData.constEnd();
                quint32 id;
                if (known != idOfData.constEnd()) {
                    id = known.value();
                } else {
                    const auto it = idOfText.constFind(text);
                    if (it != idOfText.constEnd()) {
                        id = it.value();
                    } else {
                        id = quint32(distinct.size());
                        distinct.append(text);
                        idOfText.insert(text, id);
                    }
                    if (sharedTexts)
                        idOfData.insert(data, id);
                }
                textId[size_t(i)] = id;
                lastData = data;
                lastId = id;
            }
            std::vector<quint32> byText(size_t(distinct.size()));
            std::iota(byText.begin(), byText.end(), quint32(0));
            const TextOrder textOrder;
            std::sort(byText.begin(), byText.end(),
                      [&](quint32 a, quint32 b) { return textOrder.compare(distinct.at(a), distinct.at(b)) < 0; });
            std::vector<qint64> rankOfId(byText.size());
            for (size_t r = 0; r < byText.size(); ++r)
                rankOfId[byText[r]] = qint64(r);
            for (qsizetype i = 0; i < n; ++i)
                values[size_t(i)] = rankOfId[textId[size_t(i)]];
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
    // A stable sort of the folders' positions and of the files' (folders
    // first, in both directions), each starting in listing order, by the name
    // rank (none for kinds: equal kinds keep their order) and then by the key's
    // value. Descending inverts both, so equal entries still keep the listing
    // order. Radix passes over 4-byte positions instead of n log n comparisons
    // that each read three arrays.
    const bool nameTieBreak = key != FileSort::kind;
    std::vector<quint32> positions(static_cast<size_t>(n)), scratch(static_cast<size_t>(n));
    size_t folders = 0;
    for (qsizetype i = 0; i < n; ++i)
        folders += (m_flags[size_t(i)] & Folder) ? 1 : 0;
    size_t nextFolder = 0, nextFile = folders;
    for (qsizetype i = 0; i < n; ++i)
        positions[(m_flags[size_t(i)] & Folder) ? nextFolder++ : nextFile++] = quint32(i);
    const std::vector<quint32> nameRank = nameTieBreak ? nameRanks() : std::vector<quint32>();
    const quint64 flip = ascending ? 0 : ~quint64(0);
    std::vector<int> digits;
    digits.push_back(nameTieBreak ? 3 : 0);   // 32-bit ranks
    digits.push_back(values.empty() ? 0 : 6); // 64-bit values
    const auto digitOf = [&](size_t which, int digit, quint32 position) -> size_t {
        const quint64 word = which == 0 ? (quint64(nameRank[position]) ^ flip) & 0xffffffffu
                                        : (quint64(values[position]) ^ (quint64(1) << 63)) ^ flip;
        return size_t((word >> (11 * digit)) & 0x7ff);
    };
    radixSortPositions(positions, scratch, 0, folders, digits, digitOf);
    radixSortPositions(positions, scratch, folders, size_t(n), digits, digitOf);
    for (size_t k = 0; k < positions.size(); ++k)
        order[k] = qsizetype(positions[k]);
    return order;
}
