#include "window/OpenWithBarModel.h"

#include "FakeApplicationCatalog.h"
#include "app/AppStateTestSupport.h"

namespace {

using apptest::AppStateFixture;
using panetest::TempTree;

class OpenWithBarModelTest : public AppStateFixture
{
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        tree.folder(QStringLiteral("l"));
        tree.folder(QStringLiteral("r"));
        for (const char *name : {"l/a.txt", "l/b.txt", "l/c.txt", "l/notes.qqqnone", "r/x.txt"})
            tree.file(QString::fromUtf8(name));
        tree.folder(QStringLiteral("l/sub"));
        catalog.defaults.insert(QStringLiteral("text/plain"), QStringLiteral("editor.desktop"));
        catalog.byType.insert(QStringLiteral("text/plain"),
                              {FakeApplicationCatalog::app(QStringLiteral("ten.desktop"), QStringLiteral("App 10")),
                               FakeApplicationCatalog::app(QStringLiteral("editor.desktop"), QStringLiteral("Editor")),
                               FakeApplicationCatalog::app(QStringLiteral("nine.desktop"), QStringLiteral("App 9"))});
        storeSession({tree.path(QStringLiteral("l"))}, {tree.path(QStringLiteral("r"))});
        AppState &state = makeState();
        state.leftPane()->reload();
        state.rightPane()->reload();
        ASSERT_TRUE(panetest::waitForListing(*state.leftPane()));
        ASSERT_TRUE(panetest::waitForListing(*state.rightPane()));
    }

    void select(PaneModel &pane, const char *relative)
    {
        pane.setSelection({tree.path(QString::fromUtf8(relative))});
    }

    TempTree tree;
    FakeApplicationCatalog catalog;
};

QStringList names(const QList<ApplicationInfo> &apps)
{
    QStringList result;
    for (const ApplicationInfo &app : apps)
        result.append(app.name);
    return result;
}

} // namespace

TEST_F(OpenWithBarModelTest, ShowsTheFirstSelectedFileWithItsApplications)
{
    AppState &state = *m_state;
    OpenWithBarModel model(state, &catalog);
    // After a listing the cursor and the selection are on "..", which is no item.
    EXPECT_FALSE(model.item().has_value());

    select(*state.leftPane(), "l/a.txt");
    QCoreApplication::processEvents();
    ASSERT_TRUE(model.item().has_value());
    EXPECT_EQ(model.item()->name, QStringLiteral("a.txt"));
    EXPECT_TRUE(model.item()->hasApplicationControls);
    ASSERT_TRUE(model.item()->defaultApplication.has_value());
    EXPECT_EQ(model.item()->defaultApplication->name, QStringLiteral("Editor"));
    EXPECT_EQ(names(model.item()->applications),
              (QStringList{QStringLiteral("App 9"), QStringLiteral("App 10"), QStringLiteral("Editor")}));

    // A type nothing opens: no default, an empty menu.
    select(*state.leftPane(), "l/notes.qqqnone");
    QCoreApplication::processEvents();
    ASSERT_TRUE(model.item().has_value());
    EXPECT_TRUE(model.item()->hasApplicationControls);
    EXPECT_FALSE(model.item()->defaultApplication.has_value());
    EXPECT_TRUE(model.item()->applications.isEmpty());

    // A folder gets no application controls and costs no question.
    const int before = model.catalogQueries();
    select(*state.leftPane(), "l/sub");
    QCoreApplication::processEvents();
    ASSERT_TRUE(model.item().has_value());
    EXPECT_FALSE(model.item()->hasApplicationControls);
    EXPECT_EQ(model.catalogQueries(), before);

    // The other pane becomes active: its selection is shown at once.
    select(*state.rightPane(), "r/x.txt");
    state.setActiveSide(PaneSide::right);
    QCoreApplication::processEvents();
    ASSERT_TRUE(model.item().has_value());
    EXPECT_EQ(model.item()->name, QStringLiteral("x.txt"));
    state.rightPane()->setSelection({});
    QCoreApplication::processEvents();
    EXPECT_FALSE(model.item().has_value());

    // Never the content: the type comes from the name.
    EXPECT_EQ(catalog.contentTypeQueries, 0);
}

TEST_F(OpenWithBarModelTest, AsksTheCatalogOncePerTypeAndAtMostOncePerTurn)
{
    AppState &state = *m_state;
    OpenWithBarModel model(state, &catalog);
    int announced = 0;
    QObject::connect(&model, &OpenWithBarModel::itemChanged, &model, [&] { ++announced; });

    // A held arrow key: many selection changes within one turn of the loop.
    const char *files[] = {"l/a.txt", "l/b.txt", "l/c.txt"};
    for (int i = 0; i < 300; ++i)
        select(*state.leftPane(), files[i % 3]);
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(model.catalogQueries(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(model.catalogQueries(), 1);
    EXPECT_EQ(model.item()->name, QStringLiteral("c.txt"));

    // One change per turn: every file of the same type is answered from the cache.
    for (int i = 0; i < 30; ++i) {
        select(*state.leftPane(), files[i % 3]);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(model.catalogQueries(), 1);
    EXPECT_EQ(catalog.defaultQueries + catalog.listQueries, 2);

    // Applications installed meanwhile are seen once the cache is dropped.
    model.clearCache();
    select(*state.leftPane(), "l/a.txt");
    QCoreApplication::processEvents();
    EXPECT_EQ(model.catalogQueries(), 2);
}

TEST(OpenWithBarModelNames, TypeComesFromTheNameAlone)
{
    EXPECT_EQ(OpenWithBarModel::contentTypeForName(QStringLiteral("notes.txt")), QStringLiteral("text/plain"));
    EXPECT_EQ(OpenWithBarModel::contentTypeForName(QStringLiteral("photo.PNG")), QStringLiteral("image/png"));
    EXPECT_EQ(OpenWithBarModel::contentTypeForName(QStringLiteral("no-such-file-anywhere")),
              QStringLiteral("application/octet-stream"));
}
