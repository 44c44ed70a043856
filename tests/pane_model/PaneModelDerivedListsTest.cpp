#include "PaneModelTestSupport.h"

#include "pane_model/FileListColumn.h"
#include "pane_model/TextOrder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>

using namespace panetest;

namespace {

// Restores the default size from which a pane sorts and filters on its pool.
struct BackgroundThreshold {
    explicit BackgroundThreshold(qsizetype entries) { PaneModel::setBackgroundOrderingThresholdForTesting(entries); }
    ~BackgroundThreshold() { PaneModel::setBackgroundOrderingThresholdForTesting(0); }
};

// The pane keeps its sorted, filtered and displayed lists between changes.
// After any mix of the changes they depend on (items, shown folder, sort key and
// direction, filter, folder sizes while sorted by size), they must equal what
// sorting and filtering the raw listing afresh gives: computed on the GUI
// thread (small listings) or on the listing pool (large ones, here every one),
// once the pane has settled.
class PaneModelDerivedLists : public ::testing::TestWithParam<bool>
{
};

INSTANTIATE_TEST_SUITE_P(Where, PaneModelDerivedLists, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "InBackground" : "OnGuiThread"; });

TEST_P(PaneModelDerivedLists, KeptListsEqualFreshOnesAfterAnyChange)
{
    BackgroundThreshold threshold(GetParam() ? 1 : 0);
    TextOrder::setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    TempTree tree;
    tree.folder(QStringLiteral("a"));
    int n = 0;
    for (const char *name : {"Alpha", "beta", "Gamma", "delta", ".hid", "alpha2", "Zeta", "eta"}) {
        const QString base = QString::fromLatin1(name);
        tree.folder(QStringLiteral("a/d") + base);
        tree.file(QStringLiteral("a/f") + base, (n * 37) % 11);
        tree.file(QStringLiteral("a/d") + base + QStringLiteral("/x"), 1);
        ++n;
    }
    tree.folder(QStringLiteral("b/two"));
    tree.file(QStringLiteral("b/one"), 3);

    // Every measurement gives a new size, and now and then none.
    FolderSizeService service{300};
    auto measured = std::make_shared<std::atomic<int>>(0);
    service.setWalker([measured](const QString &folder) -> std::optional<qint64> {
        const int count = ++*measured;
        if (count % 7 == 0)
            return std::nullopt;
        return qint64((qHash(folder) + size_t(count) * 131) % 1000);
    });
    PaneModel pane(tree.path(QStringLiteral("a")), std::nullopt, &service, false);
    pane.reload();
    ASSERT_TRUE(waitForListing(pane));

    std::mt19937 random(7);
    const int steps = GetParam() ? 500 : 1500;
    const FileSort sorts[] = {FileSort::name, FileSort::size, FileSort::kind, FileSort::modified};
    const char *queries[] = {"", "a", "al", "alp", "e", "et", "D", "d", "x"};
    for (int step = 0; step < steps; ++step) {
        switch (random() % 8) {
        case 0:
            pane.setSort(sorts[random() % 4]);
            break;
        case 1:
            pane.setAscending(random() % 2);
            break;
        case 2:
            pane.setFilterQuery(QString::fromLatin1(queries[random() % 9]));
            break;
        case 3:
            pane.calculateFolderSizesForTab({.forceRefresh = random() % 2 != 0, .rememberForTab = random() % 2 != 0});
            ASSERT_TRUE(testutil::waitUntil([&] { return !pane.isCalculatingFolderSizes(); }));
            break;
        case 4:
            pane.setShowHidden(random() % 2);
            pane.reload();
            ASSERT_TRUE(waitForListing(pane));
            break;
        case 5:
            pane.navigate(tree.path(QLatin1String(random() % 2 ? "a" : "b")));
            ASSERT_TRUE(waitForListing(pane));
            break;
        case 6:
            pane.deleteLastFilterCharacter();
            break;
        case 7:
            pane.setListColumn(FileListColumn::size, random() % 2);
            break;
        }
        SCOPED_TRACE(step);
        ASSERT_TRUE(testutil::waitUntil([&] { return !pane.isLoading(); }));

        QHash<QString, qint64> ready;
        for (auto it = pane.folderSizes().cbegin(); it != pane.folderSizes().cend(); ++it) {
            if (it.value().isReady())
                ready.insert(it.key(), it.value().bytes());
        }
        const QList<FileItem> sorted = FileSystemService::sorted(pane.items(), pane.sort(), pane.ascending(), ready);
        ASSERT_EQ(names(pane.sortedItems()), names(sorted));
        QStringList filtered;
        for (const FileItem &item : sorted) {
            if (pane.filterQuery().isEmpty()
                || TextOrder::localizedCaseInsensitiveContains(item.name, pane.filterQuery()))
                filtered.append(item.name);
        }
        ASSERT_EQ(names(pane.filteredItems()), filtered);
        QStringList displayed = filtered;
        if (FileItem::parent(pane.activeTab().location))
            displayed.prepend(QStringLiteral(".."));
        ASSERT_EQ(names(pane.displayItems()), displayed);
        for (qsizetype row = 0; row < pane.displayItems().size(); ++row)
            ASSERT_EQ(pane.displayRow(pane.displayItems().at(row).url), row);
    }
    TextOrder::resetLocale();
}

// A large listing is sorted and filtered on the listing pool: until the new
// order is back the pane shows the rows of the last one (and is loading), then
// all rows change at once; an order superseded meanwhile never lands.
TEST(PaneModelBackgroundOrdering, RowsStayUntilTheNewOrderLandsWhole)
{
    BackgroundThreshold threshold(1);
    TempTree tree;
    for (const char *name : {"apple", "Banana", "cherry", "date", "alpha", "Avocado", "blueberry"})
        tree.file(QString::fromLatin1(name), qint64(std::strlen(name)));
    tree.folder(QStringLiteral("zfolder"));
    FolderSizeService service{300};
    PaneModel pane(tree.root(), std::nullopt, &service, false);
    pane.reload();
    ASSERT_TRUE(waitForListing(pane));
    const QStringList byName = names(pane.displayItems());
    ASSERT_EQ(byName,
              (QStringList{"..", "zfolder", "alpha", "apple", "Avocado", "Banana", "blueberry", "cherry", "date"}));
    int announced = 0;
    QObject::connect(&pane, &PaneModel::displayItemsChanged, [&] { ++announced; });

    pane.setSortOrder(FileSort::size, false);
    EXPECT_EQ(names(pane.displayItems()), byName);
    EXPECT_EQ(names(pane.sortedItems()), byName.mid(1));
    EXPECT_TRUE(pane.isLoading());
    EXPECT_EQ(pane.sort(), FileSort::size); // the setting itself changes at once
    ASSERT_TRUE(testutil::waitUntil([&] { return !pane.isLoading(); }));
    EXPECT_EQ(announced, 1);
    const QStringList bySize = {"..", "zfolder", "blueberry", "Avocado", "cherry", "Banana", "apple", "alpha", "date"};
    EXPECT_EQ(names(pane.displayItems()), bySize);

    // Two keys typed in one turn: only the second filter lands, in one change,
    // and the cursor moves to a row that is shown.
    pane.setCursorURL(tree.path(QStringLiteral("cherry")));
    pane.setSelection({tree.path(QStringLiteral("cherry"))});
    announced = 0;
    pane.setFilterQuery(QStringLiteral("a"));
    pane.setFilterQuery(QStringLiteral("an"));
    EXPECT_EQ(names(pane.displayItems()), bySize);
    EXPECT_EQ(pane.cursorURL(), tree.path(QStringLiteral("cherry")));
    ASSERT_TRUE(testutil::waitUntil([&] { return !pane.isLoading(); }));
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(names(pane.displayItems()), (QStringList{"..", "Banana"}));
    EXPECT_EQ(names(pane.filteredItems()), (QStringList{"Banana"}));
    EXPECT_EQ(pane.cursorURL(), tree.path(QStringLiteral("Banana")));
    EXPECT_EQ(pane.selection(), (QSet<QString>{tree.path(QStringLiteral("Banana"))}));

    // A listing that lands while an order is being made replaces both.
    pane.setFilterQuery(QString());
    pane.reload();
    ASSERT_TRUE(waitForListing(pane));
    ASSERT_TRUE(testutil::waitUntil([&] { return !pane.isLoading(); }));
    EXPECT_EQ(names(pane.displayItems()), bySize);
}

// A sort or filter asked for while a large folder is being listed: the listing
// is shown only with the new order (never first in the old one), in one change.
TEST(PaneModelBackgroundOrdering, AListingArrivingAfterAnOrderChangeLandsInTheNewOrder)
{
    BackgroundThreshold threshold(1);
    TempTree tree;
    for (const char *name : {"b1", "a22", "c333"})
        tree.file(QString::fromLatin1(name), qint64(std::strlen(name)));
    FolderSizeService service{300};
    GateLister gate;
    PaneModel pane(tree.root(), std::nullopt, &service, false);
    pane.setListerForTesting(gate.lister());
    pane.reload();
    ASSERT_TRUE(waitForListing(pane));
    EXPECT_EQ(names(pane.displayItems()), (QStringList{"..", "a22", "b1", "c333"}));

    tree.file(QStringLiteral("d4444"), 5);
    gate.holdNextResult(tree.root());
    pane.reload();
    ASSERT_TRUE(testutil::waitUntil([&] { return gate.isHolding(tree.root()); }));
    pane.setSortOrder(FileSort::size, false); // ordered on the pool: its rows land before the listing
    ASSERT_TRUE(testutil::waitUntil([&] { return names(pane.displayItems()).value(1) == QStringLiteral("c333"); }));
    QStringList seen;
    QObject::connect(&pane, &PaneModel::displayItemsChanged,
                     [&] { seen.append(names(pane.displayItems()).join(',')); });
    pane.setAscending(true); // asked for while the listing is held
    gate.releaseHeld(tree.root());
    ASSERT_TRUE(waitForListing(pane));
    ASSERT_TRUE(testutil::waitUntil([&] { return !pane.isLoading(); }));
    const QString bySize = QStringLiteral("..,b1,a22,c333,d4444");
    EXPECT_EQ(names(pane.displayItems()).join(','), bySize);
    ASSERT_FALSE(seen.isEmpty());
    for (const QString &rows : std::as_const(seen)) // never the new listing in an older order
        EXPECT_TRUE(!rows.contains(QStringLiteral("d4444")) || rows == bySize) << rows.toStdString();
}

} // namespace
