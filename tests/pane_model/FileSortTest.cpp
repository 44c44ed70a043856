/*
 * Tests how FileSystemService::sorted orders items under each FileSort key, using TextOrder
 * comparison with the locale pinned to US English for each test. The fixture builds plain file and
 * folder items whose url is "/f/" plus the name. sortedNames runs sorted and reduces the result to
 * names, so each expectation reads as a list of names. The cases cover natural name order, folders
 * first in both directions, stable kind order, dates, measured folder sizes, text keys, an
 * untouched input list, and a 40,000-item list checked pair by pair against TextOrder. One
 * fixture-free test checks the column and sort-key tables.
 */
#include "FileItemPrinter.h"
#include "pane_model/FileListColumn.h"
#include "pane_model/FileSystemService.h"
#include "pane_model/TextOrder.h"

#include <gtest/gtest.h>

namespace {

class FileSortTest : public ::testing::Test
{
protected:
    // The locale is fixed so that collation-dependent expectations, such as "ä" landing between
    // "a" and "b", don't change with the machine's locale; TearDown puts the default back.
    void SetUp() override { TextOrder::setLocale(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { TextOrder::resetLocale(); }

    // The url is "/f/" plus the name, which is why the size test keys its measured sizes as
    // "/f/big". Every file shares the kind "Document", so a kind sort only separates items whose
    // kind a test changes.
    static FileItem file(const QString &name)
    {
        FileItem item;
        item.url = "/f/" + name;
        item.name = name;
        item.kind = "Document";
        return item;
    }
    // Built from file(), so a folder gets the same url scheme and differs only in isDirectory and
    // the kind "Folder".
    static FileItem folder(const QString &name)
    {
        FileItem item = file(name);
        item.isDirectory = true;
        item.kind = "Folder";
        return item;
    }
    static QStringList names(const QList<FileItem> &items)
    {
        QStringList list;
        for (const FileItem &item : items)
            list.append(item.name);
        return list;
    }
    // sizes defaults to empty, so a folder has no measured size unless a test passes one.
    static QStringList sortedNames(const QList<FileItem> &items, FileSort key, bool ascending,
                                   const QHash<QString, qint64> &sizes = {})
    {
        return names(FileSystemService::sorted(items, key, ascending, sizes));
    }
    // Times are UTC seconds since the epoch, so date comparisons don't depend on the local time
    // zone.
    static QDateTime at(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC); }
};

} // namespace

TEST_F(FileSortTest, NamesSortNaturallyIgnoringCaseWithAFixedOrderForTies)
{
    const QList<FileItem> items
        = {file("file10"), file("file2"), file("File1"), file("b"), file("a"), file("A"), file("ä"), file("file02")};
    // Digit runs compare by value, so file2 comes before file10. Ties that case and zero-padding
    // would otherwise create get a fixed order: "A" before "a", and "file02" before "file2".
    EXPECT_EQ(sortedNames(items, FileSort::name, true),
              QStringList({"A", "a", "ä", "b", "File1", "file02", "file2", "file10"}));
    // Descending is the exact reverse of ascending, tie order included, so name ties follow a
    // total order rather than input order.
    EXPECT_EQ(sortedNames(items, FileSort::name, false),
              QStringList({"file10", "file2", "file02", "File1", "b", "ä", "a", "A"}));

    // The comparison never calls two different texts equal.
    TextOrder order;
    EXPECT_NE(order.compare(u"a", u"A"), 0);
    EXPECT_NE(order.compare(u"file2", u"file02"), 0);
    EXPECT_EQ(order.compare(u"same", u"same"), 0);
    // A result below zero means the first text sorts first; 9 against 10 is a numeric comparison,
    // not a character one.
    EXPECT_LT(order.compare(u"x9", u"x10"), 0);
}

TEST_F(FileSortTest, FoldersComeFirstInBothDirections)
{
    const QList<FileItem> items = {file("a"), folder("z"), file("m"), folder("b")};
    // The test runs with no measured sizes, so every key is checked, size included. The raw value
    // names the failing key in the message.
    for (FileSort key : allFileSorts()) {
        const QStringList up = sortedNames(items, key, true);
        const QStringList down = sortedNames(items, key, false);
        // With two folders among four items, both folder indexes below 2 means the folders fill
        // the first two places.
        EXPECT_TRUE(up.indexOf("z") < 2 && up.indexOf("b") < 2) << rawValue(key).toStdString();
        EXPECT_TRUE(down.indexOf("z") < 2 && down.indexOf("b") < 2) << rawValue(key).toStdString();
    }
    EXPECT_EQ(sortedNames(items, FileSort::name, true), QStringList({"b", "z", "a", "m"}));
    // The direction reverses order inside each group, but folders still lead: z, b and then m, a.
    EXPECT_EQ(sortedNames(items, FileSort::name, false), QStringList({"z", "b", "m", "a"}));
}

TEST_F(FileSortTest, KindKeepsInputOrderForEqualKinds)
{
    QList<FileItem> items = {file("c"), file("a"), file("b"), file("d")};
    items[3].kind = "Alpha";
    // "Alpha" sorts before "Document", so d leads. The rest stay in input order c, a, b, not name
    // order.
    EXPECT_EQ(sortedNames(items, FileSort::kind, true), QStringList({"d", "c", "a", "b"}));
    // Descending moves the "Document" group first, but its members still keep input order; only
    // the groups swap.
    EXPECT_EQ(sortedNames(items, FileSort::kind, false), QStringList({"c", "a", "b", "d"}));
}

TEST_F(FileSortTest, DatesPutAbsentFirstAndBreakTiesByName)
{
    QList<FileItem> items = {file("late"), file("none"), file("b-same"), file("a-same")};
    items[0].modifiedAt = at(3000);
    items[2].modifiedAt = at(1000);
    items[3].modifiedAt = at(1000);
    // "none" has no modifiedAt and comes first ascending and last descending. The two items at
    // 1000 tie and are ordered by name, a before b, and that order flips when descending.
    EXPECT_EQ(sortedNames(items, FileSort::modified, true), QStringList({"none", "a-same", "b-same", "late"}));
    EXPECT_EQ(sortedNames(items, FileSort::modified, false), QStringList({"late", "b-same", "a-same", "none"}));

    // Each date key reads its own field.
    QList<FileItem> dated = {file("x"), file("y")};
    dated[0].createdAt = at(2);
    dated[1].createdAt = at(1);
    dated[0].lastOpenedAt = at(1);
    dated[1].lastOpenedAt = at(2);
    // Only x has an added date, so y, with none, sorts first, the same rule that put "none" first
    // above.
    dated[0].addedAt = at(5);
    EXPECT_EQ(sortedNames(dated, FileSort::created, true), QStringList({"y", "x"}));
    EXPECT_EQ(sortedNames(dated, FileSort::lastOpened, true), QStringList({"x", "y"}));
    EXPECT_EQ(sortedNames(dated, FileSort::added, true), QStringList({"y", "x"}));
}

TEST_F(FileSortTest, SizesUseMeasuredFolderSizesOnly)
{
    QList<FileItem> items
        = {folder("big"), folder("small"), folder("measuring"), folder("own"), file("f300"), file("f20"), file("g20")};
    items[3].size = 999'999; // a folder's own size field never counts
    items[4].size = 300;
    items[5].size = 20;
    items[6].size = 20;
    const QHash<QString, qint64> sizes = {{"/f/big", 5000}, {"/f/small", 10}};
    // Folders lead. "measuring" has no entry and "own" has none either (its own size is ignored),
    // so both count as absent, sort first and tie by name. Next come small (10) and big (5000).
    // Among files the 20-byte tie is split by name: f20 before g20, then f300.
    EXPECT_EQ(sortedNames(items, FileSort::size, true, sizes),
              QStringList({"measuring", "own", "small", "big", "f20", "g20", "f300"}));
    EXPECT_EQ(sortedNames(items, FileSort::size, false, sizes),
              QStringList({"big", "small", "own", "measuring", "f300", "g20", "f20"}));
}

TEST_F(FileSortTest, TextKeysCompareTheirTextThenTheName)
{
    QList<FileItem> items = {file("r"), file("br"), file("b"), file("q")};
    items[0].tags = {"Red"};
    items[1].tags = {"Blue", "Red"};
    items[2].tags = {"Blue"};
    // q has no tags and sorts first. After it come b (Blue), then br (Blue and Red), then r (Red).
    EXPECT_EQ(sortedNames(items, FileSort::tags, true), QStringList({"q", "b", "br", "r"}));

    QList<FileItem> commented = {file("z"), file("y"), file("x")};
    commented[0].comments = "item 10";
    commented[1].comments = "item 9";
    // x has no comment and sorts first. "item 9" sorts before "item 10" by numeric value, so y
    // comes before z.
    EXPECT_EQ(sortedNames(commented, FileSort::comments, true), QStringList({"x", "y", "z"}));
    EXPECT_EQ(sortedNames(commented, FileSort::comments, false), QStringList({"z", "y", "x"}));
    // Equal (empty) texts fall back to the name for the other text keys.
    for (FileSort key : {FileSort::version, FileSort::sharedBy, FileSort::iCloudStatus})
        EXPECT_EQ(sortedNames(commented, key, true), QStringList({"x", "y", "z"}));
}

// copy shares data with items through Qt's implicit sharing. Comparing both names and equality
// shows that sorted returns a new list and leaves the shared one in its order.
TEST_F(FileSortTest, SortingASharedListLeavesTheOriginalIntact)
{
    const QList<FileItem> items = {file("b"), file("a")};
    const QList<FileItem> copy = items;
    EXPECT_EQ(sortedNames(items, FileSort::name, true), QStringList({"a", "b"}));
    EXPECT_EQ(names(items), QStringList({"b", "a"}));
    EXPECT_EQ(items, copy);
}

TEST(ColumnsAndSortKeys, RawValuesWidthsAndDefaults)
{
    ASSERT_EQ(allFileListColumns().size(), 11);
    // Twelve sort keys against eleven columns; name is the first key.
    ASSERT_EQ(allFileSorts().size(), 12);
    EXPECT_EQ(allFileSorts().first(), FileSort::name);
    for (FileListColumn column : allFileListColumns()) {
        // A column and its sort key carry the same raw text, which sortKey's mapping relies on.
        EXPECT_EQ(rawValue(sortKey(column)), rawValue(column));
        EXPECT_LE(minimumWidth(column), defaultWidth(column));
        EXPECT_LE(defaultWidth(column), 420);
        // Every column has a maximum width of 420, and its minimum and default widths lie at or
        // below that.
        EXPECT_EQ(maximumWidth(column), 420);
    }
    EXPECT_EQ(sortKey(FileListColumn::size), FileSort::size);
    EXPECT_EQ(minimumWidth(FileListColumn::version), 60);
    EXPECT_EQ(defaultWidth(FileListColumn::version), 78);
    EXPECT_EQ(minimumWidth(FileListColumn::size), 52);
    EXPECT_EQ(defaultWidth(FileListColumn::comments), 150);
    EXPECT_EQ(defaultFileListColumns(),
              QSet<FileListColumn>({FileListColumn::kind, FileListColumn::size, FileListColumn::modified}));
    EXPECT_EQ(rawValue(FileListColumn::lastOpened), "Date Last Opened");
    EXPECT_EQ(rawValue(FileSort::added), "Date Added");
}

TEST_F(FileSortTest, LargeListsSortLikeSmallOnesAndStayStable)
{
    // Large lists are sorted in parallel runs that are merged afterwards; the
    // result must be the same total order, and equal kinds keep input order.
    const int count = 40'000;
    const QStringList kinds = {"Zeta", "Alpha", "Mid"};
    QList<FileItem> items;
    items.reserve(count);
    for (int i = 0; i < count; ++i) {
        // 7919 and 40000 share no factor, so (i * 7919) % count visits each number from 0 to 39999
        // once, in scrambled order. Every name is unique even after uppercasing, so no two names
        // tie.
        FileItem item = (i % 7 == 0) ? folder(QStringLiteral("dir%1").arg((i * 7919) % count))
                                     : file(QStringLiteral("File%1.txt").arg((i * 7919) % count));
        if (i % 5 == 0)
            item.name = item.name.toUpper();
        // The url is replaced by the input index. Its part after "/f/" (mid(3)) recovers the
        // original position when stability is checked.
        item.url = QStringLiteral("/f/%1").arg(i); // identity keeps the input position
        // 31 leaves 1 when divided by 3, so this is kinds[i % 3]: Zeta, Alpha, Mid repeating.
        item.kind = kinds[(i * 31) % 3];
        items.append(item);
    }

    for (bool ascending : {true, false}) {
        const QList<FileItem> byName = FileSystemService::sorted(items, FileSort::name, ascending);
        ASSERT_EQ(byName.size(), count);
        TextOrder order;
        for (int i = 1; i < count; ++i) {
            const FileItem &a = byName[i - 1], &b = byName[i];
            // At the single folder/file boundary the folder must come first, in both directions.
            if (a.isDirectory != b.isDirectory) {
                ASSERT_TRUE(a.isDirectory) << i;
                continue;
            }
            const int r = order.compare(a.name, b.name);
            // The comparison is strict because no names tie; the sign must match the direction.
            ASSERT_TRUE(ascending ? r < 0 : r > 0) << a.name.toStdString() << " / " << b.name.toStdString();
        }

        const QList<FileItem> byKind = FileSystemService::sorted(items, FileSort::kind, ascending);
        for (int i = 1; i < count; ++i) {
            const FileItem &a = byKind[i - 1], &b = byKind[i];
            // Only neighbours in the same folder/file group and with the same kind are checked.
            // Their input indexes must rise in both directions, which is stability.
            if (a.isDirectory != b.isDirectory || a.kind != b.kind)
                continue;
            ASSERT_LT(a.url.mid(3).toInt(), b.url.mid(3).toInt()) << "equal kinds out of input order at " << i;
        }
    }
}
