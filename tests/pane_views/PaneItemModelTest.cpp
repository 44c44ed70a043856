/*
 * Tests PaneItemModel, the Qt item model shown over a PaneModel, against a pane that lists a
 * temporary tree. Changes to the pane's rows are not applied at once. The model marks a reset
 * pending and applies it on a later turn of the event loop, or earlier when rowOf or flush needs
 * the new rows. Cursor and selection changes emit repaintNeeded without a reset. The last test
 * runs QAbstractItemModelTester over a seeded random sequence of pane actions.
 */
#include "pane_model/PaneModelTestSupport.h"

#include "pane_model/TextOrder.h"
#include "pane_views/PaneItemModel.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace panetest;

namespace {

class PaneItemModelTest : public ::testing::Test
{
protected:
    // A fixed English locale keeps the text order of names the same on every machine; the locale
    // is restored after the suite.
    static void SetUpTestSuite() { TextOrder::setLocale(QLocale(QLocale::English, QLocale::UnitedStates)); }
    static void TearDownTestSuite() { TextOrder::resetLocale(); }

    void SetUp() override
    {
        for (const char *folder : {"top", "top/sub", "top/sub/deeper", "top/other"})
            tree.folder(QString::fromLatin1(folder));
        // Sizes follow i * 7 % 11, so files 0 to 10 get 0, 7, 3, 10, 6, 2, 9, 5, 1, 8, 4, and a
        // size sort differs from the name order.
        for (int i = 0; i < 30; ++i)
            tree.file(QStringLiteral("top/file%1.txt").arg(i), i * 7 % 11);
        for (int i = 0; i < 5; ++i)
            tree.file(QStringLiteral("top/sub/inner%1").arg(i), i);
        pane = std::make_unique<PaneModel>(tree.path(QStringLiteral("top")), std::nullopt, &service, false);
        pane->reload();
        ASSERT_TRUE(waitForListing(*pane));
    }
    // Listings still outstanding are delivered before the fixture's members go away.
    void TearDown() override { deliverAllListings(); }

    static QStringList modelNames(PaneItemModel &model)
    {
        QStringList result;
        for (int row = 0; row < model.rowCount(); ++row)
            result.append(model.data(model.index(row), Qt::DisplayRole).toString());
        return result;
    }

    TempTree tree;
    FolderSizeService service{300};
    std::unique_ptr<PaneModel> pane;
};

TEST_F(PaneItemModelTest, ChangesOfTheRowsInOneTurnAreOneReset)
{
    PaneItemModel model(*pane);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    pane->setSort(FileSort::size);
    pane->setAscending(false);
    pane->setFilterQuery(QStringLiteral("file"));
    pane->setFilterQuery(QStringLiteral("file1"));
    // Four changes in one turn, and none of them has reset the model yet.
    EXPECT_EQ(resets.count(), 0);
    EXPECT_TRUE(model.isResetPending());
    ASSERT_TRUE(testutil::waitUntil([&] { return !model.isResetPending(); }));
    // All four collapse into a single reset.
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(modelNames(model), names(pane->displayItems()));

    // Selection and cursor only repaint.
    QSignalSpy repaints(&model, &PaneItemModel::repaintNeeded);
    pane->moveCursor(CursorMovement::down);
    QCoreApplication::processEvents();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_GE(repaints.count(), 1);
}

// A cursor that moves right after a filter key is looked up in the new rows:
// rowOf applies the pending reset first.
TEST_F(PaneItemModelTest, RowOfAppliesAPendingResetFirst)
{
    PaneItemModel model(*pane);
    // The new filter leaves a reset pending; the rowOf call below is what applies it.
    pane->setFilterQuery(QStringLiteral("file2"));
    ASSERT_TRUE(model.isResetPending());
    const QString path = tree.path(QStringLiteral("top/file20.txt"));
    const int row = model.rowOf(path);
    EXPECT_FALSE(model.isResetPending());
    ASSERT_GE(row, 0);
    EXPECT_EQ(model.item(row).url, path);
    EXPECT_EQ(model.rowCount(), pane->displayItems().size());
}

// The model's invariants hold over random sequences of what a pane does.
TEST_F(PaneItemModelTest, StaysConsistentOverRandomReloadsSortsFiltersAndNavigation)
{
    PaneItemModel model(*pane);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // A fixed seed makes the sequence the same on every run, so a reported step number points at
    // the same action each time.
    QRandomGenerator random(20261214);
    const QStringList queries{QString(), QStringLiteral("f"), QStringLiteral("file1"), QStringLiteral("zz"),
                              QStringLiteral("in")};
    const QList<FileSort> sorts{FileSort::name, FileSort::size, FileSort::kind, FileSort::modified};
    for (int step = 0; step < 60; ++step) {
        // Seven outcomes; 6 falls to the default and goes back.
        switch (random.bounded(7)) {
        case 0:
            pane->reload();
            break;
        case 1:
            pane->setSortOrder(sorts.at(random.bounded(int(sorts.size()))), random.bounded(2) == 0);
            break;
        case 2:
            pane->setFilterQuery(queries.at(random.bounded(int(queries.size()))));
            break;
        case 3:
            pane->navigate(tree.path(QStringLiteral("top/sub")));
            break;
        case 4:
            pane->goUp();
            break;
        case 5:
            pane->moveCursor(random.bounded(2) ? CursorMovement::pageDown : CursorMovement::up);
            break;
        default:
            pane->goBack();
            break;
        }
        // Listings are delivered on about one step in three, so other steps run while the pane is
        // still loading.
        if (random.bounded(3) == 0)
            deliverAllListings();
        QCoreApplication::processEvents();
        // While a reset is pending the model still shows the old rows, so it is compared with the
        // pane only once it has caught up.
        if (!model.isResetPending()) {
            ASSERT_EQ(model.rowCount(), pane->displayItems().size()) << step;
            if (pane->cursorURL()) {
                ASSERT_EQ(model.rowOf(*pane->cursorURL()), pane->displayRow(*pane->cursorURL())) << step;
            }
        }
    }
    deliverAllListings();
    // flush applies any reset still pending, so the final names can be compared.
    model.flush();
    EXPECT_EQ(modelNames(model), names(pane->displayItems()));
}

} // namespace
