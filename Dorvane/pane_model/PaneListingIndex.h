#pragma once

#include "pane_model/FileItem.h"
#include "pane_model/FileSort.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstring>
#include <vector>

// What a pane precomputes once per listing so that re-sorting and filtering
// 100,000 entries stays fast on the GUI thread: each entry's rank in name order
// and its NFC-normalized name. Built on the listing worker.
//
// sortedOrder() gives exactly the order of FileSystemService::sorted (folders
// first, then the key, then the name where the key ties, reversed when
// descending, stable): the name ranks come from that function itself, text keys
// are ranked by TextOrder over their few distinct values, and the sort is then
// a radix sort of positions by integers (a few linear passes, no collation).
//
// Memory per entry (a million entries are a real folder): 4 bytes of name
// order, 1 of flags (folder; same name as the one before it in name order), 4
// for where the folded name starts plus its characters (all names in one
// buffer, so a filter scan reads memory in order instead of chasing a text per
// entry; one byte per character while every folded name is Latin-1, as is
// usual, else two; none for a name that folding leaves as it is, lower-case
// ASCII as most large folders' names are, which is read in the item), and
// about 6 bytes of path table. The ranks a sort by another key needs are made
// from the name order at that sort (4 bytes an entry while it runs). The
// index shares the listing itself (an implicitly shared QList) rather than
// copying paths or names.
class PaneListingIndex
{
public:
    PaneListingIndex() = default;
    static PaneListingIndex build(const QList<FileItem> &items);

    qsizetype size() const { return qsizetype(m_nameOrder.size()); }
    // The listing the index was built from (shared, not copied).
    const QList<FileItem> &items() const { return m_items; }

    // Positions into `items` (the list the index was built from) in sort order.
    // `readyFolderSizes` holds the measured sizes of folders, keyed by path.
    std::vector<qsizetype> sortedOrder(const QList<FileItem> &items, FileSort key, bool ascending,
                                       const QHash<QString, qint64> &readyFolderSizes) const;

    // The form of a filter text that nameContains() takes.
    static QString foldedQuery(const QString &query);
    // A folded query made ready for many nameContains() calls.
    struct NameQuery {
        NameQuery(const QString &foldedQuery);
        QString folded;
        QByteArray latin1; // the same characters, when all of them are Latin-1
        bool isLatin1 = false;
    };
    // Whether the entry's name contains the query ignoring case, both
    // NFC-normalized: TextOrder::localizedCaseInsensitiveContains with the name
    // normalized and case-folded ahead (the same per-character folding that a
    // case-insensitive search applies), so a scan is a plain substring search.
    bool nameContains(qsizetype position, const NameQuery &query) const
    {
        const quint32 begin = m_foldedStart[size_t(position)], end = m_foldedStart[size_t(position) + 1];
        if (begin == end) {
            // The name is its own folded form (lower-case ASCII), read where
            // it is; a query beyond Latin-1 cannot be in it.
            return query.isLatin1 && asciiContains(m_items.constData()[position].name, query.latin1);
        }
        if (m_foldedIsLatin1) {
            // No Latin-1 name contains a character beyond Latin-1.
            return query.isLatin1
                && (query.latin1.isEmpty()
                    || memmem(m_foldedLatin1.data() + begin, end - begin, query.latin1.constData(),
                              size_t(query.latin1.size()))
                        != nullptr);
        }
        return QStringView(m_foldedText.data() + begin, qsizetype(end - begin)).contains(query.folded);
    }

    // The position of the first entry with this path, or -1 (a look-up in a
    // table built with the index, so the GUI thread never pays for it).
    qsizetype position(const QString &path) const;
    // Whether some path appears twice (search results may repeat an entry).
    bool hasRepeatedPaths() const { return m_repeatedPaths; }

private:
    std::vector<qsizetype> nameOrder(bool ascending) const;
    // Each entry's rank in name order: equal only for equal names, folders
    // below files.
    std::vector<quint32> nameRanks() const;
    size_t pathSlot(const QString &path) const;
    static bool asciiContains(QStringView name, const QByteArray &query)
    {
        const qsizetype m = query.size();
        if (m == 0)
            return true;
        const char16_t first = uchar(query.at(0));
        const char16_t *text = name.utf16();
        for (qsizetype at = 0; at + m <= name.size(); ++at) {
            if (text[at] != first)
                continue;
            qsizetype k = 1;
            while (k < m && text[at + k] == uchar(query.at(k)))
                ++k;
            if (k == m)
                return true;
        }
        return false;
    }

    enum Flag : char {
        Folder = 1,
        SameNameAsPrevious = 2, // the entry before it in name order has the same rank
    };

    QList<FileItem> m_items;
    std::vector<quint32> m_nameOrder; // positions by name rank, equal ranks in listing order
    std::vector<char> m_flags;        // Flag bits, by position
    // The folded names, one after the other; entry p's is
    // [m_foldedStart[p], m_foldedStart[p + 1]).
    std::vector<char> m_foldedLatin1;   // while m_foldedIsLatin1
    std::vector<char16_t> m_foldedText; // otherwise
    std::vector<quint32> m_foldedStart;
    bool m_foldedIsLatin1 = true;
    // Open addressing by the path's hash, linear probing, at most two thirds
    // full: position + 1 of the first entry with a path, 0 for a free slot.
    std::vector<quint32> m_pathTable;
    bool m_repeatedPaths = false;
};
