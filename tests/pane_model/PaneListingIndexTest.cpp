/*
 * Tests that the pane's listing index agrees with simpler reference code. Its sorted order must
 * match `FileSystemService::sorted` for every sort key and both directions. Its path lookup must
 * return the first position of each path. Its name-contains check must give the same answer as
 * folding both name and query with `foldedQuery` and calling `QString::contains`. The sort and
 * lookup tests share one fixture: hand-picked ties plus 400 seeded random entries. Each test
 * builds an index from a listing and then passes that same listing back when asking it for an
 * order.
 */
#include "pane_model/PaneListingIndex.h"
#include "pane_model/FileSystemService.h"
#include "pane_model/TextOrder.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// The name is whatever follows the last slash, so "/s/a/Report.txt" gives "Report.txt". A path
// with no slash keeps its whole text, because `lastIndexOf` returns -1 and adding one gives 0.
FileItem item(const QString &path, bool folder, qint64 size, std::optional<qint64> modifiedSecs, const QString &kind,
              const QStringList &tags = {}, const QString &comments = {})
{
    FileItem entry;
    entry.url = path;
    entry.name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    entry.isDirectory = folder;
    entry.size = size;
    // An absent time leaves `modifiedAt` as default-constructed, so sorting by date has to place
    // entries that have no date.
    if (modifiedSecs)
        entry.modifiedAt = QDateTime::fromSecsSinceEpoch(*modifiedSecs, Qt::UTC);
    entry.kind = kind;
    entry.tags = tags;
    entry.comments = comments;
    return entry;
}

// A listing with every kind of tie the sort must settle: equal names in
// different folders (search results), a repeated entry, case-only differences,
// numbers in names, equal and absent dates, equal kinds, tags, folder sizes.
QList<FileItem> fixture()
{
    QList<FileItem> items{
        item("/s/a/Report.txt", false, 10, 100, "Plain text", {"Red"}),
        item("/s/b/Report.txt", false, 10, 100, "Plain text", {"Blue", "Red"}),
        item("/s/report.txt", false, 5, 200, "Plain text"),
        item("/s/file10", false, 7, std::nullopt, "Document"),
        item("/s/file2", false, 7, 100, "Document", {}, "note"),
        item("/s/File2", false, 8, 100, "Document", {}, "Note"),
        item("/s/zeta", true, 0, 50, "Folder"),
        item("/s/alpha", true, 0, 50, "Folder"),
        item("/s/Beta", true, 0, std::nullopt, "Folder", {"Blue", "Red"}),
        item("/s/a/Report.txt", false, 10, 100, "Plain text", {"Red"}), // listed twice
        item("/s/Ärger", false, 1, 300, "Document"),
        item("/s/report.txt", true, 0, 1, "Folder"), // a folder with a file's name
        item("/s/ω", false, 0, 100, "ZZZ file"),
    };
    // Plus a larger random listing of overlapping names and values.
    QRandomGenerator random(42);
    // The stems include case-only pairs ("a"/"A", "file"/"File"), names that compare differently
    // by digits ("x10"/"x9"), and "é" both precomposed and as e plus a combining accent.
    const QStringList stems{"a", "A", "b", "file", "File", "x10", "x9", "é", "e\u0301"};
    // The generator is seeded with 42, so these 400 entries are the same on every run. Names are a
    // stem plus 0..19, spread over the three folders /r0 to /r2, so the same path is likely to
    // appear more than once.
    for (int i = 0; i < 400; ++i) {
        const QString name = stems.at(random.bounded(stems.size())) + QString::number(random.bounded(20));
        // bounded(5) == 0 makes roughly one entry in five a folder.
        const bool folder = random.bounded(5) == 0;
        items.append(
            item(QStringLiteral("/r%1/").arg(random.bounded(3)) + name, folder, random.bounded(4),
                 random.bounded(3) ? std::optional<qint64>(random.bounded(4)) : std::nullopt,
                 folder ? QStringLiteral("Folder") : QStringLiteral("Kind %1").arg(random.bounded(3)),
                 random.bounded(2) ? QStringList{QStringLiteral("t%1").arg(random.bounded(3))} : QStringList{}));
    }
    return items;
}

TEST(PaneListingIndex, SortsExactlyAsTheFileSystemService)
{
    // Text order depends on the locale, so it is pinned here and restored at the end of the test.
    TextOrder::setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    const QList<FileItem> items = fixture();
    const PaneListingIndex index = PaneListingIndex::build(items);
    // "/s/zeta" and "/s/Beta" share a size of 5, which gives the size sort a tie to break;
    // "/s/alpha" sorts far from them.
    QHash<QString, qint64> folderSizes{{"/s/zeta", 5}, {"/s/alpha", 5000}, {"/s/Beta", 5}};
    for (const FileItem &entry : items) {
        // Random folders are sized by name length, so many of them share a size.
        if (entry.isDirectory && entry.url.startsWith(QLatin1String("/r")))
            folderSizes.insert(entry.url, entry.name.size());
    }
    for (FileSort key : allFileSorts()) {
        for (bool ascending : {true, false}) {
            SCOPED_TRACE(rawValue(key).toStdString() + (ascending ? " ascending" : " descending"));
            const QList<FileItem> expected = FileSystemService::sorted(items, key, ascending, folderSizes);
            // The index returns positions into `items`, while the reference returns reordered
            // copies; so each position is looked up in `items` before comparing.
            const std::vector<qsizetype> order = index.sortedOrder(items, key, ascending, folderSizes);
            ASSERT_EQ(qsizetype(order.size()), items.size());
            // Rows are compared by `FileItem` equality, so two entries equal in every field, such
            // as the repeated "/s/a/Report.txt", can stand in either order.
            for (qsizetype i = 0; i < items.size(); ++i) {
                // Entries that are the same value may trade places only with each other.
                ASSERT_EQ(items.at(order[size_t(i)]), expected.at(i))
                    << "at " << i << ": " << items.at(order[size_t(i)]).url.toStdString() << " vs "
                    << expected.at(i).url.toStdString();
            }
        }
    }
    TextOrder::resetLocale();
}

TEST(PaneListingIndex, FindsEachPathAtItsFirstPosition)
{
    const QList<FileItem> items = fixture();
    const PaneListingIndex index = PaneListingIndex::build(items);
    // The fixture lists "/s/a/Report.txt" twice, at positions 0 and 9.
    EXPECT_TRUE(index.hasRepeatedPaths());
    for (qsizetype i = 0; i < items.size(); ++i) {
        // The expected position is the first earlier entry with the same url, or the entry's own
        // position if there is none. For example, the entry at 9 expects 0.
        qsizetype expected = i;
        for (qsizetype j = 0; j < i; ++j) {
            if (items.at(j).url == items.at(i).url) {
                expected = j;
                break;
            }
        }
        EXPECT_EQ(index.position(items.at(i).url), expected) << items.at(i).url.toStdString();
    }
    // Queried here are a folder prefix of a listed path, a listed path with one extra character,
    // and the empty string.
    for (const QString &absent : {QStringLiteral("/s/a"), QStringLiteral("/s/report.txtx"), QString()})
        EXPECT_EQ(index.position(absent), -1) << absent.toStdString();

    // Every size of table, from nearly empty to many entries, no repeats.
    for (const int n : {1, 2, 3, 17, 1000, 20000}) {
        // Listings from 1 to 20000 distinct paths make the index hold tables of very different
        // sizes.
        QList<FileItem> listing;
        for (int i = 0; i < n; ++i)
            listing.append(item(QStringLiteral("/big/%1").arg(i), false, 0, std::nullopt, "Document"));
        const PaneListingIndex big = PaneListingIndex::build(listing);
        EXPECT_FALSE(big.hasRepeatedPaths());
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(big.position(listing.at(i).url), i) << n;
        // The path numbered n is one past the last one listed.
        EXPECT_EQ(big.position(QStringLiteral("/big/%1").arg(n)), -1);
    }
    // A default-constructed index that was never built also answers -1.
    EXPECT_EQ(PaneListingIndex().position(QStringLiteral("/x")), -1);
}

TEST(PaneListingIndex, EmptyListing)
{
    const PaneListingIndex index = PaneListingIndex::build({});
    EXPECT_TRUE(index.sortedOrder({}, FileSort::name, false, {}).empty());
    EXPECT_TRUE(index.sortedOrder({}, FileSort::size, true, {}).empty());
}

} // namespace

TEST(PaneListingIndex, NameContainsAgreesWithTheCaseInsensitiveSearch)
{
    // Names that folding leaves alone and names it changes (case, ß, a
    // decomposed accent), next to one another in every order.
    // The index keeps Latin-1 names a byte a character, and switches to two
    // bytes at the first name beyond Latin-1; both ways must answer alike, and
    // a query beyond Latin-1 must find nothing among Latin-1 names.
    const QStringList latin1Names = {"lower.txt",
                                     "Report 100009 draft.zip",
                                     "plain",
                                     "STRASSE",
                                     QString::fromUtf8("Straße"),
                                     QString::fromUtf8("e\xCC\x81"
                                                       "cole"),
                                     QString::fromUtf8("ÉCOLE"),
                                     "x",
                                     "X"};
    QStringList mixedNames = latin1Names;
    // The first name beyond Latin-1 is inserted after four Latin-1 names, so names both before and
    // after that point are checked. The Cyrillic name is added at the end.
    mixedNames.insert(4, QString::fromUtf8("ΣΊΣΥΦΟΣ notes"));
    mixedNames.append(QString::fromUtf8("Привет.txt"));
    // The empty query is contained in every folded name. The other queries test ß against "ss",
    // the final sigma "ς", upper-case Cyrillic and a lone "é".
    const QStringList queries = {"",
                                 "r",
                                 "report 1",
                                 "DRAFT",
                                 "strasse",
                                 QString::fromUtf8("straße"),
                                 "SS",
                                 "x",
                                 "lower",
                                 "LOWER.",
                                 QString::fromUtf8("école"),
                                 "cole",
                                 "plainx",
                                 ".zip",
                                 QString::fromUtf8("σίσυφος"),
                                 QString::fromUtf8("ς n"),
                                 QString::fromUtf8("ПРИВЕТ"),
                                 QString::fromUtf8("é")};
    for (const QStringList &names : {latin1Names, mixedNames}) {
        QList<FileItem> items;
        for (const QString &name : names)
            items.append(item("/f/" + name, false, 0, std::nullopt, "Document"));
        const PaneListingIndex index = PaneListingIndex::build(items);
        for (const QString &query : queries) {
            // The query is folded and prepared once, then reused for every position in the
            // listing.
            const QString folded = PaneListingIndex::foldedQuery(query);
            const PaneListingIndex::NameQuery prepared(folded);
            for (qsizetype p = 0; p < items.size(); ++p) {
                // As the reference, each name is folded with the same function and searched with
                // plain `QString::contains`.
                const QString expectedFolded = PaneListingIndex::foldedQuery(items[p].name);
                EXPECT_EQ(index.nameContains(p, prepared), expectedFolded.contains(folded))
                    << items[p].name.toStdString() << " / " << query.toStdString();
            }
        }
    }
}
