/*
 * Tests the open-with bar widget: a prompt when nothing is selected, the name alone for a folder,
 * and for a file an open button and an applications menu drawn from a fake application catalog.
 * The fixture lists a temporary folder holding notes.txt, blob.qqqnone and sub, maps .txt to
 * text/plain with Editor as the default and two applications in all, and replaces the state's
 * opener with one that records each call. select() changes the left pane's selection and waits
 * until the bar's model has finished its lookup for that item. The scale object is shared with the
 * bar, so changing it resizes the bar.
 */
#include "window/OpenWithBar.h"

#include "FakeApplicationCatalog.h"
#include "app/AppStateTestSupport.h"
#include "app/InterfaceScale.h"
#include "pane_model/ListingPool.h"
#include "support/TestUtil.h"
#include "window/OpenWithBarModel.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

using apptest::AppStateFixture;
using panetest::TempTree;

class OpenWithBarTest : public AppStateFixture
{
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        tree.file(QStringLiteral("notes.txt"));
        tree.file(QStringLiteral("blob.qqqnone"));
        tree.folder(QStringLiteral("sub"));
        catalog.types.insert(QStringLiteral("txt"), QStringLiteral("text/plain"));
        catalog.defaults.insert(QStringLiteral("text/plain"), QStringLiteral("editor.desktop"));
        catalog.byType.insert(QStringLiteral("text/plain"),
                              {FakeApplicationCatalog::app(QStringLiteral("editor.desktop"), QStringLiteral("Editor")),
                               FakeApplicationCatalog::app(QStringLiteral("rw.desktop"),
                                                           QStringLiteral("Read & Write"))});
        // Used for lookups by OpenWithService during the test; set back to null in TearDown so no
        // later test reads this fixture's catalog.
        OpenWithService::setCatalog(&catalog);
        storeSession({tree.root()}, {tree.root()});
        AppState &state = makeState();
        // Records the application id and paths of each open instead of launching anything, and
        // reports no errors.
        state.setOpener([this](const QStringList &paths, const QString &id) {
            opened.append({id, paths});
            return QList<OpenWithError>();
        });
        state.leftPane()->reload();
        ASSERT_TRUE(panetest::waitForListing(*state.leftPane()));
        bar = std::make_unique<OpenWithBar>(state, scale);
        bar->resize(900, 32);
        bar->show();
    }

    void TearDown() override
    {
        bar.reset();
        // Lookups still out read the catalog, which goes with the fixture.
        ListingPool::workers()->waitForDone(30000);
        OpenWithService::setCatalog(nullptr);
        AppStateFixture::TearDown();
    }

    void select(const char *name)
    {
        m_state->leftPane()->setSelection({tree.path(QString::fromUtf8(name))});
        // Shown once the item's content type has been looked up.
        ASSERT_TRUE(testutil::waitUntil([&] {
            const OpenWithBarModel &model = bar->model();
            return !model.isLookingUp() && model.item() && model.item()->name == QString::fromUtf8(name);
        }));
    }

    TempTree tree;
    FakeApplicationCatalog catalog;
    InterfaceScale scale;
    std::unique_ptr<OpenWithBar> bar;
    // One entry per open, as application id and paths, in call order.
    QList<std::pair<QString, QStringList>> opened;
};

} // namespace

TEST_F(OpenWithBarTest, PromptWithoutASelectionAndControlsForAFile)
{
    EXPECT_TRUE(bar->promptLabel()->isVisible());
    EXPECT_EQ(bar->promptLabel()->text(), QStringLiteral("Select a file to see its applications"));
    EXPECT_FALSE(bar->openButton()->isVisible());
    EXPECT_TRUE(bar->searchButton()->isVisible());

    select("sub");
    EXPECT_FALSE(bar->promptLabel()->isVisible());
    EXPECT_EQ(bar->nameLabel()->text(), QStringLiteral("sub"));
    EXPECT_FALSE(bar->openButton()->isVisible());
    EXPECT_FALSE(bar->applicationsButton()->isVisible());

    select("notes.txt");
    EXPECT_EQ(bar->nameLabel()->text(), QStringLiteral("notes.txt"));
    EXPECT_TRUE(bar->openButton()->isVisible());
    EXPECT_EQ(bar->openButton()->text(), QStringLiteral("Open in Editor"));
    EXPECT_EQ(bar->openButton()->accessibleDescription(),
              QStringLiteral("Open in the default application\nShortcut: F4"));
    // Emitting aboutToShow runs what opening the menu runs, so the entries can be read without a
    // popup.
    Q_EMIT bar->applicationsMenu()->aboutToShow();
    const QList<QAction *> entries = bar->applicationsMenu()->actions();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0)->text(), QStringLiteral("Editor"));
    // The ampersand is doubled so Qt shows it literally instead of treating it as a mnemonic
    // marker.
    EXPECT_EQ(entries.at(1)->text(), QStringLiteral("Read && Write"));
    entries.at(1)->trigger();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.at(0).first, QStringLiteral("rw.desktop"));
    bar->openButton()->click();
    ASSERT_EQ(opened.size(), 2);
    // The open button passes an empty id, not Editor's, leaving the choice of application to the
    // opener.
    EXPECT_EQ(opened.at(1).first, QString());

    select("blob.qqqnone");
    // With no default application the button reads just "Open".
    EXPECT_EQ(bar->openButton()->text(), QStringLiteral("Open"));
    Q_EMIT bar->applicationsMenu()->aboutToShow();
    EXPECT_TRUE(bar->applicationsMenu()->actions().isEmpty());
}

TEST_F(OpenWithBarTest, SearchOpensTheFindSheetAndTheIconIsLookedUpOnce)
{
    QTest::mouseClick(bar->searchButton(), Qt::LeftButton);
    EXPECT_TRUE(m_state->searchPresented());
    EXPECT_EQ(bar->searchButton()->accessibleDescription(), QStringLiteral("Find files\nShortcut: Ctrl+F"));
    // At a scale of 0.7 the bar is 22 pixels high.
    scale.setValue(0.7);
    EXPECT_EQ(bar->height(), 22);
    // The alternative app icon is looked up once, even after the rescale.
    EXPECT_EQ(OpenWithBar::alternativeAppIconLookups(), 1);
    EXPECT_FALSE(OpenWithBar::alternativeAppIconPath().isEmpty());
}
