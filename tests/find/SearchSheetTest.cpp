/*
 * Tests the search sheet dialog through its widgets, found by object name or label. Each test
 * starts from a fixture that builds a small temporary tree, stores a session rooted there and
 * opens a sheet on the resulting state. Some tests replace the sheet's search function with
 * ScriptedSearches, which records each started search so the test can finish it later, in any
 * order. Other tests run real searches on the shared SearchEngine pool and poll until the sheet
 * stops searching. TearDown destroys the sheet before draining the pool and posted events, so late
 * completions are delivered while the fixture state still exists.
 */
#include "find/SearchSheet.h"
#include "app/AppStateTestSupport.h"
#include "app/InterfaceScale.h"
#include "find/SearchResultsModel.h"
#include "platform/PathNames.h"
#include "platform/WorkerPool.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

using apptest::AppStateFixture;
using panetest::TempTree;

// A search the test finishes by hand: every started search is recorded with
// its completion and its handle.
struct ScriptedSearches {
    // One record per search the sheet starts: the root and options it asked for, the completion
    // the test calls to finish it, and the handle returned to the sheet.
    struct Started {
        QString root;
        SearchOptions options;
        SearchEngine::Completion done;
        SearchEngine::Handle handle;
    };
    QList<Started> started;

    // The returned lambda captures this, so every search the sheet starts is appended to this
    // object's list.
    SearchSheet::SearchFunction function()
    {
        return [this](const QString &root, const SearchOptions &options, QObject *context,
                      SearchEngine::Completion done) {
            // The handle of a real search that finds nothing: the test sees whether
            // the sheet cancelled it.
            SearchEngine::Handle handle
                = SearchEngine::search(QStringLiteral("/nonexistent-folder"), options, context, [](SearchOutcome) {});
            // The completion is moved into the record, so the sheet sees a result only when the
            // test calls done itself.
            started.append({root, options, std::move(done), handle});
            return handle;
        };
    }
};

class SearchSheetTest : public AppStateFixture
{
protected:
    // Match counts in the tests follow from this tree: "report" finds "Report 2024.txt" and
    // "report-folder" (2 results), and "folder" finds only "report-folder" (1 result).
    void SetUp() override
    {
        AppStateFixture::SetUp();
        tree.folder(QStringLiteral("docs/report-folder"));
        tree.file(QStringLiteral("docs/Report 2024.txt"));
        tree.file(QStringLiteral("docs/notes.txt"));
        tree.file(QStringLiteral("readme"));
        // The session is rooted at the temporary folder, and a later test checks that this is the
        // root the sheet searches.
        storeSession({tree.root()}, {tree.root()});
        makeState();
        // The sheet takes the state by reference, so it can only be built after makeState.
        sheet = std::make_unique<SearchSheet>(*m_state, scale);
        sheet->open();
    }

    void TearDown() override
    {
        // The sheet goes first, so its own searches end before the pool is drained; the next two
        // lines wait up to 10 s for running work and then deliver the queued events while the
        // state is still alive.
        sheet.reset();
        SearchEngine::pool()->waitForDone(10000);
        QCoreApplication::sendPostedEvents();
        AppStateFixture::TearDown();
    }

    // A missing widget records a failure that names it, but the helper still returns null to the
    // caller.
    template <typename T>
    T *child(const char *name) const
    {
        T *widget = sheet->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Check boxes are matched by their visible label; if none matches, a failure is recorded and
    // null is returned.
    QCheckBox *box(const QString &text) const
    {
        for (QCheckBox *candidate : sheet->findChildren<QCheckBox *>()) {
            if (candidate->text() == text)
                return candidate;
        }
        ADD_FAILURE() << text.toStdString();
        return nullptr;
    }
    // The text is set directly, not with key events, so each test starts with exactly that text in
    // the field.
    void type(const char *field, const QString &text) const
    {
        QLineEdit *edit = child<QLineEdit>(field);
        edit->setFocus();
        edit->setText(text);
    }
    void pressReturn(const char *field) const { QTest::keyClick(child<QLineEdit>(field), Qt::Key_Return); }
    // Polls until the sheet stops searching; the result says whether that happened before the wait
    // ran out.
    bool waitForSearch() const
    {
        return testutil::waitUntil([&] { return !sheet->isSearching(); });
    }
    // Collapses both states into one string: "<list>" while the results list is visible, otherwise
    // the placeholder label's title.
    QString placeholderTitle() const
    {
        return child<QListView>("searchResults")->isVisible() ? QStringLiteral("<list>")
                                                              : child<QLabel>("placeholderTitle")->text();
    }

    TempTree tree;
    InterfaceScale scale;
    std::unique_ptr<SearchSheet> sheet;
};

TEST(SearchSheetTexts, ResultCounts)
{
    // Only a count of 1 takes the singular form.
    EXPECT_EQ(SearchSheet::resultCountText(0), QStringLiteral("0 results"));
    EXPECT_EQ(SearchSheet::resultCountText(1), QStringLiteral("1 result"));
    EXPECT_EQ(SearchSheet::resultCountText(2), QStringLiteral("2 results"));
}

TEST_F(SearchSheetTest, TypingAfterTheSheetIsActivatedFillsTheNameField)
{
    // The keys go where the window system sends them: to the focus object of
    // the sheet's window once it is active.
    sheet->activateWindow();
    // If the window system has not activated the sheet within 2 s, it is activated directly, so
    // the test does not depend on the window manager.
    if (!testutil::waitUntil([&] { return QApplication::activeWindow() == sheet.get(); }, 2000))
        QApplication::setActiveWindow(sheet.get());
    ASSERT_EQ(QApplication::activeWindow(), sheet.get());
    QLineEdit *name = child<QLineEdit>("nameField");
    EXPECT_EQ(QApplication::focusWidget(), name);

    QWindow *window = sheet->windowHandle();
    ASSERT_NE(window, nullptr);
    // Keys go to the QWindow, not to the line edit, so they reach the field only through the
    // window's focus routing.
    for (const char c : {'a', 'b', 'c'})
        QTest::keyClick(window, c);
    EXPECT_EQ(name->text(), QStringLiteral("abc"));
    EXPECT_EQ(sheet->options().nameQuery, QStringLiteral("abc"));
}

TEST_F(SearchSheetTest, ReturnInAFieldRunsOneSearchAndKeepsTheSheetOpen)
{
    EXPECT_EQ(sheet->statusText(), QStringLiteral("0 results"));
    EXPECT_EQ(placeholderTitle(), QStringLiteral("Ready to search"));
    EXPECT_TRUE(child<QPushButton>("searchButton")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("cancelButton")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("showInPaneButton")->isEnabled());
    // In a QDialog, Return would press a default or auto-default button; with none, any search
    // started by Return must come from the sheet itself.
    for (QPushButton *button : sheet->findChildren<QPushButton *>())
        EXPECT_FALSE(button->isDefault() || button->autoDefault()) << button->text().toStdString();

    ScriptedSearches searches;
    sheet->setSearchFunctionForTesting(searches.function());
    type("nameField", QStringLiteral("report"));
    pressReturn("nameField");
    // One Return starts exactly one search, rooted at the session folder.
    ASSERT_EQ(searches.started.size(), 1);
    EXPECT_EQ(searches.started.first().root, tree.root());
    EXPECT_EQ(searches.started.first().options.nameQuery, QStringLiteral("report"));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->statusText(), QStringLiteral("Searching..."));
    EXPECT_FALSE(child<QPushButton>("searchButton")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("cancelButton")->isEnabled());

    // Files and Folders off: the button is disabled, Return still searches.
    box(QStringLiteral("Files"))->setChecked(false);
    box(QStringLiteral("Folders"))->setChecked(false);
    // The test's own cancel marks the recorded handle as cancelled and puts the sheet back in the
    // ready state.
    sheet->cancelSearch();
    EXPECT_TRUE(searches.started.first().handle.isCancelled());
    EXPECT_FALSE(child<QPushButton>("searchButton")->isEnabled());
    // With both Files and Folders off the Search button stays disabled, yet Return in the content
    // field still starts a second search.
    pressReturn("contentField");
    EXPECT_EQ(searches.started.size(), 2);
    EXPECT_TRUE(sheet->isVisible());
}

TEST_F(SearchSheetTest, OnlyTheNewestSearchLands)
{
    ScriptedSearches searches;
    sheet->setSearchFunctionForTesting(searches.function());
    type("nameField", QStringLiteral("a"));
    pressReturn("nameField");
    type("nameField", QStringLiteral("b"));
    pressReturn("nameField");
    ASSERT_EQ(searches.started.size(), 2);
    // Starting the second search cancels the first one's handle.
    EXPECT_TRUE(searches.started.at(0).handle.isCancelled());

    // The first one ends late, with an error: nothing of it is shown.
    searches.started[0].done({{}, SearchError{SearchError::Kind::Content, QStringLiteral("late failure")}});
    EXPECT_TRUE(sheet->isSearching());
    EXPECT_FALSE(sheet->errorMessage());

    const auto item = FileItem::load(tree.path(QStringLiteral("readme")));
    ASSERT_TRUE(item);
    // Finishing the current search with one match gives "1 result", the list, and an enabled Show
    // in Pane button.
    searches.started[1].done({{SearchMatch{*item, false}}, std::nullopt});
    EXPECT_FALSE(sheet->isSearching());
    EXPECT_EQ(sheet->statusText(), QStringLiteral("1 result"));
    EXPECT_EQ(placeholderTitle(), QStringLiteral("<list>"));
    EXPECT_TRUE(child<QPushButton>("showInPaneButton")->isEnabled());

    // A cancelled search leaves the ready state, its criteria kept.
    pressReturn("nameField");
    sheet->cancelSearch();
    // A third search is started with the field still "b" and then cancelled; its late match is
    // dropped and the sheet returns to its ready state.
    searches.started.last().done({{SearchMatch{*item, false}}, std::nullopt});
    EXPECT_EQ(sheet->statusText(), QStringLiteral("0 results"));
    EXPECT_EQ(placeholderTitle(), QStringLiteral("Ready to search"));
    EXPECT_EQ(child<QLineEdit>("nameField")->text(), QStringLiteral("b"));
}

TEST_F(SearchSheetTest, ShowInPaneOpensATabTitledWithTheQueryAndCloses)
{
    type("nameField", QStringLiteral("report"));
    // No scripted function is set, so this is a real search over the temporary tree.
    child<QPushButton>("searchButton")->click();
    ASSERT_TRUE(waitForSearch());
    EXPECT_EQ(sheet->statusText(), QStringLiteral("2 results"));

    // The text edited after the search names the tab.
    type("nameField", QString());
    type("contentField", QStringLiteral("todo"));
    QSignalSpy finished(sheet.get(), &QDialog::finished);
    // The tab count is taken before the click, so the check below proves exactly one tab was
    // added.
    const qsizetype tabs = m_state->activePane()->tabs().size();
    child<QPushButton>("showInPaneButton")->click();
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().first().toInt(), int(QDialog::Accepted));
    EXPECT_FALSE(sheet->isVisible());
    PaneModel &pane = *m_state->activePane();
    ASSERT_EQ(pane.tabs().size(), tabs + 1);
    EXPECT_EQ(pane.activeTab().id, pane.tabs().last().id);
    EXPECT_EQ(pane.activeTab().title(), QStringLiteral("Search: todo"));
    ASSERT_TRUE(panetest::waitForListing(pane));
    QStringList names;
    for (const FileItem &item : pane.items())
        names.append(item.name);
    EXPECT_EQ(names, (QStringList{QStringLiteral("Report 2024.txt"), QStringLiteral("report-folder")}));
}

TEST_F(SearchSheetTest, DoubleClickOpensTheFolderWithTheMatchUnderTheCursor)
{
    type("nameField", QStringLiteral("folder"));
    pressReturn("nameField");
    ASSERT_TRUE(waitForSearch());
    ASSERT_EQ(sheet->results().matches().size(), 1);

    QListView *list = child<QListView>("searchResults");
    const QModelIndex first = list->model()->index(0, 0);
    // The row's rectangle is valid only once the view has been laid out; clicking earlier would
    // miss the row.
    ASSERT_TRUE(testutil::waitUntil([&] { return list->visualRect(first).isValid(); })); // laid out
    const QRect row = list->visualRect(first);
    // What the window system delivers for a double-click: a click, then the
    // second press as a double-click event.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(row.center()),
                            list->viewport()->mapToGlobal(QPointF(row.center())), Qt::LeftButton, Qt::LeftButton,
                            Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &doubleClick);
    EXPECT_EQ(sheet->result(), int(QDialog::Accepted));
    EXPECT_FALSE(sheet->isVisible());
    PaneModel &pane = *m_state->activePane();
    ASSERT_TRUE(panetest::waitForListing(pane));
    // The pane opens the match's parent folder, "docs", with the cursor on the match itself.
    EXPECT_EQ(pane.activeTab().location, tree.path(QStringLiteral("docs")));
    EXPECT_EQ(pane.cursorURL(), tree.path(QStringLiteral("docs/report-folder")));
}

// A search the system gives no thread yet (a process limit): the sheet says it
// waits for one, and the search runs by itself once threads start again.
TEST_F(SearchSheetTest, ASearchWaitingForAThreadSaysSoThenShowsItsResults)
{
    // Threads are refused on the pool that SearchEngine itself uses, and the test waits until its
    // existing threads are gone, so the next search has to queue.
    WorkerPool &pool = *SearchEngine::pool();
    pool.setRefusingThreadsForTesting(true);
    ASSERT_TRUE(testutil::waitUntil([&] { return pool.threadsForTesting() == 0; }));
    type("nameField", QStringLiteral("report"));
    pressReturn("nameField");
    ASSERT_TRUE(sheet->isSearching());
    QLabel *status = child<QLabel>("searchStatus");
    // The status label changes to the waiting text only after the search is queued, so the test
    // polls for it.
    ASSERT_TRUE(testutil::waitUntil([&] { return status->text() == QStringLiteral("Waiting for a thread..."); }));
    EXPECT_EQ(sheet->statusText(), status->text());
    pool.setRefusingThreadsForTesting(false);

    ASSERT_TRUE(waitForSearch());
    // Once threads are allowed again, the queued search runs and finds the same 2 matches as the
    // "report" search above.
    EXPECT_EQ(status->text(), QStringLiteral("2 results"));
    EXPECT_EQ(placeholderTitle(), QStringLiteral("<list>"));
}

TEST_F(SearchSheetTest, InvalidPatternIsShownAsAnError)
{
    box(QStringLiteral("Regular expression"))->setChecked(true);
    // With regular expressions on, "a(b" has an unclosed group; the error message quotes the
    // pattern, and no results are shown.
    type("nameField", QStringLiteral("a(b"));
    pressReturn("nameField");
    ASSERT_TRUE(waitForSearch());
    ASSERT_TRUE(sheet->errorMessage());
    EXPECT_TRUE(sheet->errorMessage()->contains(QStringLiteral("a(b")));
    EXPECT_EQ(placeholderTitle(), QStringLiteral("Search error"));
    EXPECT_EQ(sheet->statusText(), QStringLiteral("0 results"));
    EXPECT_FALSE(child<QPushButton>("showInPaneButton")->isEnabled());
}

TEST_F(SearchSheetTest, ClosingDuringASearchCancelsItAndNothingLandsLater)
{
    ScriptedSearches searches;
    sheet->setSearchFunctionForTesting(searches.function());
    type("nameField", QStringLiteral("x"));
    pressReturn("nameField");
    // Escape rejects the dialog, and the rejection also cancels the running search.
    QTest::keyClick(child<QLineEdit>("nameField"), Qt::Key_Escape);
    EXPECT_EQ(sheet->result(), int(QDialog::Rejected));
    EXPECT_FALSE(sheet->isVisible());
    ASSERT_EQ(searches.started.size(), 1);
    EXPECT_TRUE(searches.started.first().handle.isCancelled());
    // A completion delivered after the close leaves the sheet no longer searching.
    searches.started.first().done({{}, std::nullopt});
    EXPECT_FALSE(sheet->isSearching());

    // A real search whose sheet goes away while it runs delivers nothing.
    auto other = std::make_unique<SearchSheet>(*m_state, scale);
    // runSearch starts a real search without a Return key, and the sheet is destroyed while that
    // search may still be running.
    other->runSearch();
    other.reset();
    // The pool's work and any posted completion are drained here, so a late delivery to the
    // destroyed sheet would happen inside this test.
    ASSERT_TRUE(SearchEngine::pool()->waitForDone(10000));
    QCoreApplication::sendPostedEvents();
}

} // namespace
