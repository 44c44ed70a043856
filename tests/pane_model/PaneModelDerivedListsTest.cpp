#include "PaneModelTestSupport.h"

#include "pane_model/FileListColumn.h"
#include "pane_model/TextOrder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>

using namespace panetest;

namespace {

// The pane keeps its sorted, filtered and displayed lists between changes.
// After any mix of the changes they depend on (items, shown folder, sort key and
// direction, filter, folder sizes while sorted by size), they must equal what
// sorting and filtering the raw listing afresh gives.
TEST(PaneModelDerivedLists, KeptListsEqualFreshOnesAfterAnyChange)
{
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
    const FileSort sorts[] = {FileSort::name, FileSort::size, FileSort::kind, FileSort::modified};
    const char *queries[] = {"", "a", "al", "alp", "e", "et", "D", "d", "x"};
    for (int step = 0; step < 1500; ++step) {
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
            pane.calculateFolderSizesForTab(random() % 2, random() % 2);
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

        QHash<QString, qint64> ready;
        for (auto it = pane.folderSizes().cbegin(); it != pane.folderSizes().cend(); ++it) {
            if (it.value().isReady())
                ready.insert(it.key(), it.value().bytes());
        }
        const QList<FileItem> sorted = FileSystemService::sorted(pane.items(), pane.sort(), pane.ascending(), ready);
        ASSERT_EQ(names(pane.sortedItems()), names(sorted));
        QStringList filtered;
        for (const FileItem &item : sorted) {
            if (pane.filterQuery().isEmpty() || TextOrder::localizedCaseInsensitiveContains(item.name, pane.filterQuery()))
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

} // namespace
