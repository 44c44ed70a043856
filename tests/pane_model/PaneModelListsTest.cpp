/*
 * Tests how the pane turns its listing into display rows and how cursor, selection and filter
 * behave on them. The displayed rows are ".." followed by the filtered, sorted listing; the tests
 * check row lookup, where the cursor lands after a reload, cursor movement in list and grid mode,
 * what a move or a filter does to the selection, that narrowing a filter one character at a time
 * matches a full scan, and which signals a change fires. The fixture fixes TextOrder's locale to
 * US English for the whole suite so name order and case-insensitive matching do not depend on the
 * machine. It then lists a folder sub with 25 files e01 to e25 whose sizes in bytes equal their
 * number.
 */
#include "PaneModelTestSupport.h"

#include "pane_model/TextOrder.h"

#include <gtest/gtest.h>

using namespace panetest;

namespace {

class PaneModelLists : public ::testing::Test
{
protected:
    // The locale is set once for the suite and reset afterwards so that other suites see the
    // default again.
    static void SetUpTestSuite() { TextOrder::setLocale(QLocale(QLocale::English, QLocale::UnitedStates)); }
    static void TearDownTestSuite() { TextOrder::resetLocale(); }

    // 25 files e01 ... e25 (sizes 1 ... 25 bytes) in `sub`, listed.
    void SetUp() override
    {
        tree.folder(QStringLiteral("sub"));
        for (int i = 1; i <= 25; ++i)
            tree.file(QStringLiteral("sub/e%1").arg(i, 2, 10, QLatin1Char('0')), i);
        pane = std::make_unique<PaneModel>(tree.path(QStringLiteral("sub")), std::nullopt, &service, false);
        pane->reload();
        ASSERT_TRUE(waitForListing(*pane));
    }

    QString entry(int i) const { return tree.path(QStringLiteral("sub/e%1").arg(i, 2, 10, QLatin1Char('0'))); }
    // Gives -1 both with no cursor and with a cursor hidden by the filter, since displayRow
    // returns -1 for an entry not displayed.
    qsizetype cursorRow() const { return pane->cursorURL() ? pane->displayRow(*pane->cursorURL()) : -1; }
    void putCursorAt(qsizetype row)
    {
        // Cursor and selection are set together, as a cursor move leaves them.
        pane->setCursorURL(pane->displayItems().at(row).url);
        pane->setSelection({pane->displayItems().at(row).url});
    }

    TempTree tree;
    FolderSizeService service{300};
    std::unique_ptr<PaneModel> pane;
};

TEST_F(PaneModelLists, DisplayedRowsAreTheParentEntryThenTheFilteredSortedListing)
{
    const auto &display = pane->displayItems();
    ASSERT_EQ(display.size(), 26);
    EXPECT_TRUE(display.at(0).isParentEntry);
    EXPECT_EQ(display.at(0).url, tree.root());
    EXPECT_EQ(display.at(1).name, QStringLiteral("e01"));

    pane->setAscending(false);
    // Matching is case-insensitive, so "E1" keeps e10 to e19, shown here in descending order.
    pane->setFilterQuery(QStringLiteral("E1"));
    EXPECT_EQ(names(pane->displayItems()),
              QStringList({QStringLiteral(".."), QStringLiteral("e19"), QStringLiteral("e18"), QStringLiteral("e17"),
                           QStringLiteral("e16"), QStringLiteral("e15"), QStringLiteral("e14"), QStringLiteral("e13"),
                           QStringLiteral("e12"), QStringLiteral("e11"), QStringLiteral("e10")}));
    EXPECT_EQ(pane->displayRow(entry(19)), 1);
    EXPECT_EQ(pane->displayRow(entry(20)), -1);
}

// After a listing the cursor goes to the entry asked for if listed, else the old cursor if still
// listed, else a selected entry, else the first row; the selection is then only the cursor.
TEST_F(PaneModelLists, CursorAfterAListingFollowsTheOneCandidateRule)
{
    // The listing put the cursor on the first displayed entry, "..".
    EXPECT_EQ(pane->cursorURL(), tree.root());
    EXPECT_EQ(pane->selection(), QSet<QString>{tree.root()});

    struct Case {
        const char *label;
        std::optional<QString> selecting;
        std::optional<QString> cursorBefore;
        QSet<QString> selectionBefore;
        QString expected;
    };
    const Case cases[] = {
        {"asked-for entry wins", entry(7), entry(3), {entry(4)}, entry(7)},
        {"asked-for entry missing: first row, not the old cursor",
         tree.path(QStringLiteral("sub/none")),
         entry(3),
         {},
         tree.root()},
        {"previous cursor kept", std::nullopt, entry(3), {entry(4)}, entry(3)},
        {"previous cursor gone: first row",
         std::nullopt,
         tree.path(QStringLiteral("sub/gone")),
         {entry(4)},
         tree.root()},
        {"a selected entry without cursor", std::nullopt, std::nullopt, {entry(9)}, entry(9)},
        {"nothing: first row", std::nullopt, std::nullopt, {}, tree.root()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        pane->setCursorURL(c.cursorBefore);
        pane->setSelection(c.selectionBefore);
        // Each case reloads with its own selecting argument; the cursor and selection set just
        // before are the state the rule reads.
        pane->reload(c.selecting);
        ASSERT_TRUE(waitForListing(*pane));
        EXPECT_EQ(pane->cursorURL(), c.expected);
        EXPECT_EQ(pane->selection(), QSet<QString>{c.expected});
    }
}

TEST_F(PaneModelLists, EmptyFoldersAndTheRoot)
{
    tree.folder(QStringLiteral("empty"));
    pane->navigate(tree.path(QStringLiteral("empty")));
    ASSERT_TRUE(waitForListing(*pane));
    // An empty folder still has its ".." row, which takes the cursor and selection, yet counts as
    // no selected item and no size.
    EXPECT_EQ(names(pane->displayItems()), QStringList{QStringLiteral("..")});
    EXPECT_EQ(pane->cursorURL(), tree.root());
    EXPECT_EQ(pane->selection(), QSet<QString>{tree.root()});
    EXPECT_TRUE(pane->selectedItems().isEmpty());
    EXPECT_EQ(pane->selectedSize(), 0);

    PaneModel root(QStringLiteral("/"), std::nullopt, &service, false);
    // Lists nothing for "/", which gets no ".." row, so there are no rows at all.
    root.setListerForTesting(
        [](const QString &, bool) { return FileSystemResult<QList<FileItem>>(QList<FileItem>{}); });
    root.setCursorURL(QStringLiteral("/x"));
    root.reload();
    ASSERT_TRUE(waitForListing(root));
    EXPECT_TRUE(root.displayItems().isEmpty());
    // The cursor set to /x before the reload is dropped because no row holds it.
    EXPECT_FALSE(root.cursorURL());
    EXPECT_TRUE(root.selection().isEmpty());
    EXPECT_FALSE(root.itemAtCursor());
    root.moveCursor(CursorMovement::down); // nothing to move on
    EXPECT_FALSE(root.cursorURL());
}

TEST_F(PaneModelLists, CursorMovesInListAndGrid)
{
    struct Case {
        const char *label;
        PaneViewMode mode;
        int columns;
        std::optional<qsizetype> from; // none: no cursor
        CursorMovement move;
        qsizetype expected;
    };
    // 26 rows: ".." and e01 ... e25.
    const Case cases[] = {
        {"no cursor counts as the first row", PaneViewMode::list, 1, std::nullopt, CursorMovement::down, 1},
        {"no cursor, home", PaneViewMode::list, 1, std::nullopt, CursorMovement::home, 0},
        {"left stops at 0", PaneViewMode::list, 1, 0, CursorMovement::left, 0},
        {"right stops at the end", PaneViewMode::list, 1, 25, CursorMovement::right, 25},
        {"list up moves one", PaneViewMode::list, 5, 3, CursorMovement::up, 2},
        {"list down moves one", PaneViewMode::list, 5, 3, CursorMovement::down, 4},
        {"grid up moves a row, at least 0", PaneViewMode::grid, 5, 3, CursorMovement::up, 0},
        {"grid up a full row", PaneViewMode::grid, 5, 13, CursorMovement::up, 8},
        {"grid down a row", PaneViewMode::grid, 5, 3, CursorMovement::down, 8},
        {"grid down stops at the end", PaneViewMode::grid, 5, 23, CursorMovement::down, 25},
        {"grid with a zero column count still moves", PaneViewMode::grid, 0, 3, CursorMovement::down, 4},
        {"page up stops at 0", PaneViewMode::list, 1, 10, CursorMovement::pageUp, 0},
        {"page up", PaneViewMode::grid, 4, 20, CursorMovement::pageUp, 2},
        {"page down stops at the end", PaneViewMode::list, 1, 10, CursorMovement::pageDown, 25},
        {"page down", PaneViewMode::list, 1, 2, CursorMovement::pageDown, 20},
        {"end", PaneViewMode::list, 1, 2, CursorMovement::end, 25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        pane->setViewMode(c.mode);
        pane->setGridColumnCount(c.columns);
        if (c.from)
            putCursorAt(*c.from);
        else
            pane->setCursorURL(std::nullopt);
        pane->moveCursor(c.move);
        EXPECT_EQ(cursorRow(), c.expected);
        // Every move leaves the selection as just the new cursor row.
        EXPECT_EQ(pane->selection(), QSet<QString>{pane->displayItems().at(c.expected).url});
    }

    // A move collapses a larger selection, also when the cursor stays.
    putCursorAt(0);
    pane->setSelection({entry(1), entry(2), entry(3)});
    // Home with the cursor already on row 0 keeps it there but still collapses the selection to
    // that row.
    pane->moveCursor(CursorMovement::home);
    EXPECT_EQ(pane->selection(), QSet<QString>{tree.root()});
}

TEST_F(PaneModelLists, SelectedItemsFollowTheRawListingOrder)
{
    pane->setAscending(false);
    // The ".." URL and a path that is not listed are not returned by selectedItems(), and the
    // descending sort does not change their order.
    pane->setSelection({entry(3), entry(20), entry(11), tree.root(), tree.path(QStringLiteral("sub/none"))});
    QStringList expected;
    for (const FileItem &item : pane->items()) {
        if (item.url == entry(3) || item.url == entry(20) || item.url == entry(11))
            expected.append(item.name);
    }
    EXPECT_EQ(names(pane->selectedItems()), expected);
    // The selected size sums file sizes 3, 20 and 11.
    EXPECT_EQ(pane->selectedSize(), 3 + 20 + 11);

    // A folder adds nothing to the selected size.
    tree.folder(QStringLiteral("sub/folder"));
    tree.file(QStringLiteral("sub/folder/big"), 1000);
    pane->reload();
    ASSERT_TRUE(waitForListing(*pane));
    pane->setSelection({entry(1), entry(2), tree.path(QStringLiteral("sub/folder"))});
    EXPECT_EQ(pane->selectedItems().size(), 3);
    // The folder counts as a selected item but its 1000-byte file does not count, so the size is 1
    // + 2.
    EXPECT_EQ(pane->selectedSize(), 3);
}

TEST_F(PaneModelLists, FilterMovesAHiddenCursorToTheFirstMatch)
{
    putCursorAt(3); // e03
    // e03 is hidden by "2"; the cursor moves to e02, the first matching entry, skipping "..".
    pane->setFilterQuery(QStringLiteral("2"));
    EXPECT_EQ(pane->cursorURL(), entry(2)); // the first match, not ".."
    EXPECT_EQ(pane->selection(), QSet<QString>{entry(2)});

    // With no match only ".." remains, and it takes cursor and selection.
    pane->setFilterQuery(QStringLiteral("zz"));
    EXPECT_EQ(pane->cursorURL(), tree.root());
    EXPECT_EQ(pane->selection(), QSet<QString>{tree.root()});
    EXPECT_EQ(pane->displayItems().size(), 1);

    // A displayed cursor stays; the selection drops what the filter hides.
    pane->setFilterQuery(QString());
    putCursorAt(12); // e12
    pane->setSelection({entry(12), entry(21), entry(5)});
    // "1" keeps e12 and e21 but hides e05, which leaves the selection.
    pane->setFilterQuery(QStringLiteral("1"));
    EXPECT_EQ(pane->cursorURL(), entry(12));
    EXPECT_EQ(pane->selection(), QSet<QString>({entry(12), entry(21)}));
    // Clearing the filter does not bring e05 back.
    pane->setFilterQuery(QString()); // clearing keeps cursor and reduced selection
    EXPECT_EQ(pane->cursorURL(), entry(12));
    EXPECT_EQ(pane->selection(), QSet<QString>({entry(12), entry(21)}));

    // A displayed cursor whose selection was filtered away selects itself.
    pane->setSelection({entry(5)});
    // The only selected entry is hidden, so the still displayed cursor becomes the selection.
    pane->setFilterQuery(QStringLiteral("12"));
    EXPECT_EQ(pane->selection(), QSet<QString>{entry(12)});

    // The cursor is hidden: itemAtCursor gives nothing, no fallback.
    pane->setCursorURL(entry(3));
    // A hidden cursor gives no item; only a missing cursor falls back to the first row.
    EXPECT_FALSE(pane->itemAtCursor());
    pane->setCursorURL(std::nullopt);
    EXPECT_EQ(pane->itemAtCursor()->url, tree.root());
}

TEST_F(PaneModelLists, SameFilterTextPublishesNothing)
{
    pane->setFilterQuery(QStringLiteral("e"));
    SignalCounter filter(pane.get(), &PaneModel::filterQueryChanged);
    SignalCounter rows(pane.get(), &PaneModel::displayItemsChanged);
    SignalCounter selection(pane.get(), &PaneModel::selectionChanged);
    pane->setFilterQuery(QStringLiteral("e"));
    // Repeating the current text emits no filter, row or selection signal.
    EXPECT_EQ(filter.count() + rows.count() + selection.count(), 0);
    pane->setFilterQuery(QStringLiteral("e2"));
    EXPECT_EQ(filter.count(), 1);
    EXPECT_EQ(rows.count(), 1);
}

TEST_F(PaneModelLists, NarrowingTheFilterGivesWhatAFullScanGives)
{
    // Typing one character at a time reuses the previous matches; the result must
    // equal a scan of the whole listing, also across composed characters.
    for (const char *name : {"caf\u00e9", "cafe\u0301 noir", "CAFE", "cafeteria", "Straße", "strasse", "Ωmega", "λόγος",
                             "ΛΌΓΟΣ", "\u212Aelvin", "İstanbul", "\uFB01le", "\U0001D400bold", "ǅemal"})
        tree.file(QStringLiteral("sub/") + QString::fromUtf8(name));
    pane->reload();
    ASSERT_TRUE(waitForListing(*pane));
    // Sequences also shorten or change the query (e25 back to e2, σ to ς), so a result is correct
    // only if reuse of earlier matches is limited to a true narrowing.
    const QStringList sequences[] = {
        {"c", "ca", "caf", "cafe", "cafe\u0301", "cafe\u0301 ", "cafe\u0301 n"},
        {"c", "ca", "caf", "caf\u00e9"},
        {"S", "St", "Str", "Stra", "Straß", "Strass"},
        {"ω", "ωm", "ωME"},
        {"e", "e1", "e", "e2", "e25", "e2"},
        {"σ", "ς", "Σ", "λόγος", "Λ"},
        {"k", "ke", "K", "\u212A"},
        {"i", "İ", "is"},
        {"f", "\uFB01", "fi"},
        {"\U0001D400", "ǆ", "Ǆ", "ǅ"},
    };
    for (const QStringList &sequence : sequences) {
        for (const QString &query : sequence) {
            SCOPED_TRACE(query.toStdString());
            pane->setFilterQuery(query);
            QStringList expected;
            // The expected list is built from sortedItems, so filteredItems must keep sort order
            // as well as match.
            for (const FileItem &item : pane->sortedItems()) {
                if (TextOrder::localizedCaseInsensitiveContains(item.name, query))
                    expected.append(item.name);
            }
            EXPECT_EQ(names(pane->filteredItems()), expected);
        }
        // Clearing between sequences makes each one start from the full listing.
        pane->setFilterQuery(QString());
    }
}

TEST_F(PaneModelLists, DeletingAFilterCharacterRemovesOneUserPerceivedCharacter)
{
    struct Case {
        QString before;
        QString after;
    };
    // One deletion removes a whole user-perceived character: e with its combining accent, and the
    // multi-code-point flag after x.
    const Case cases[] = {
        {QStringLiteral("ab"), QStringLiteral("a")},
        {QStringLiteral("ae\u0301"), QStringLiteral("a")},
        {QString::fromUtf8("x\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"), QStringLiteral("x")}, // x + flag
        {QStringLiteral("a"), QString()},
    };
    for (const Case &c : cases) {
        pane->setFilterQuery(c.before);
        pane->deleteLastFilterCharacter();
        EXPECT_EQ(pane->filterQuery(), c.after) << c.before.toStdString();
    }
    SignalCounter filter(pane.get(), &PaneModel::filterQueryChanged);
    // Deleting from an empty query changes nothing and emits no signal.
    pane->deleteLastFilterCharacter(); // empty: nothing
    EXPECT_EQ(filter.count(), 0);
}

TEST_F(PaneModelLists, EnsureCursorKeepsANonEmptySelection)
{
    // 30 - 10 is 20, so the cursor is e20.
    pane->setCursorURL(entry(30 - 10)); // e20
    pane->setSelection({entry(2)});
    // A non-empty selection is kept even when it does not hold the cursor.
    pane->ensureCursor();
    EXPECT_EQ(pane->cursorURL(), entry(20));
    EXPECT_EQ(pane->selection(), QSet<QString>{entry(2)});

    pane->setCursorURL(tree.path(QStringLiteral("sub/none")));
    pane->setSelection({});
    // The cursor is not listed and nothing is selected, so ensureCursor takes ".." for both.
    pane->ensureCursor();
    EXPECT_EQ(pane->cursorURL(), tree.root());
    EXPECT_EQ(pane->selection(), QSet<QString>{tree.root()});
}

TEST_F(PaneModelLists, ACursorMoveOnlyRepaints)
{
    SignalCounter rows(pane.get(), &PaneModel::displayItemsChanged);
    SignalCounter cursor(pane.get(), &PaneModel::cursorURLChanged);
    SignalCounter selection(pane.get(), &PaneModel::selectionChanged);
    // Each move emits one cursor and one selection change but never a row change.
    for (int i = 0; i < 5; ++i)
        pane->moveCursor(CursorMovement::down);
    EXPECT_EQ(rows.count(), 0);
    EXPECT_EQ(cursor.count(), 5);
    EXPECT_EQ(selection.count(), 5);
    pane->setSort(FileSort::size);
    EXPECT_EQ(rows.count(), 1);
    // Setting the same sort again leaves the displayItemsChanged count at one.
    pane->setSort(FileSort::size); // written again: published, rows unchanged
    EXPECT_EQ(rows.count(), 1);
}

} // namespace
