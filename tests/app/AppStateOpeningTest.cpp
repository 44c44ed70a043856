/*
 * Drives AppState through opening items: entering folders, opening files and selections with the
 * default or a chosen application, quick look, moving tabs within and between panes, accepting
 * dropped URLs, and showing items handed over before and after the state exists. Most tests use
 * the AppStateOpening fixture. Its start() stores a session, builds the state and swaps in a
 * recording opener, so open requests land in opened and their failures come from openResult. One
 * test instead installs FakeCatalog through CatalogScope, so the real open path runs against a
 * catalog that handles ".txt" only. Work done off the GUI thread is awaited with deliverAnswers or
 * a wait helper before results are checked.
 */
#include "AppStateTestSupport.h"

#include "pane_model/SearchMatch.h"
#include "platform/ApplicationCatalog.h"

#include <QFileInfo>
#include <QSysInfo>

#include <climits>
#include <limits>

using namespace apptest;

namespace {

// One call to open: the paths passed together, and the application id, which is empty when the
// default application is asked for. The defaulted comparison lets whole recorded lists be checked
// with one EXPECT_EQ.
struct OpenRequest {
    QStringList paths;
    QString applicationId;
    bool operator==(const OpenRequest &) const = default;
};

// GoogleTest finds this through argument-dependent lookup, so a failed comparison prints each
// request as its comma-joined paths and the quoted application id.
void PrintTo(const OpenRequest &request, std::ostream *out)
{
    *out << request.paths.join(", ").toStdString() << " with '" << request.applicationId.toStdString() << "'";
}

// Gives each tab's location in the pane's tab order, so both the order and the contents of the
// tabs are checked in one comparison.
QStringList tabLocations(const PaneModel &pane)
{
    QStringList locations;
    for (const PaneTab &tab : pane.tabs())
        locations.append(tab.location);
    return locations;
}

// A desktop that knows one application, for ".txt" files only.
class FakeCatalog : public ApplicationCatalog
{
public:
    // Judges the type by the file ending alone. "a.txt" gives text/plain; "data.bin", and any
    // other name, gives the unknown type, which no application handles.
    QString contentType(const QString &path) override
    {
        return path.endsWith(".txt") ? QStringLiteral("text/plain") : QStringLiteral("application/x-unknown");
    }
    // Only text/plain has a default, the viewer, so data.bin ends in the no-application notice
    // checked below.
    std::optional<ApplicationInfo> defaultApplication(const QString &type) override
    {
        if (type == "text/plain")
            return viewer();
        return std::nullopt;
    }
    QList<ApplicationInfo> applications(const QString &type) override
    {
        return type == "text/plain" ? QList<ApplicationInfo>{viewer()} : QList<ApplicationInfo>{};
    }
    // Looks an application up by id; the viewer's id is the only one known.
    std::optional<ApplicationInfo> application(const QString &id) override
    {
        if (id == viewer().id)
            return viewer();
        return std::nullopt;
    }
    // Records each launch instead of starting anything. Returning no value lets the launch count
    // as done, and the test then expects no notice.
    std::optional<QString> launch(const QString &id, const QStringList &paths) override
    {
        launches.append({paths, id});
        return std::nullopt;
    }

    // Built anew on each call; comparisons go by its id "viewer.desktop".
    static ApplicationInfo viewer() { return {"viewer.desktop", "Viewer", {}, {}}; }

    // Every launch in call order, read by the test through scope.catalog.
    QList<OpenRequest> launches;
};

// Installs a fake catalog for one test and puts GIO back afterwards.
class CatalogScope
{
public:
    // The destructor body runs before the member catalog is destroyed, so the service stops
    // pointing at it before it goes away.
    CatalogScope() { OpenWithService::setCatalog(&catalog); }
    ~CatalogScope() { OpenWithService::setCatalog(nullptr); }
    FakeCatalog catalog;
};

// L: a.txt, b.txt, data.bin, sub/inner.txt      R: r.txt      E: (empty)
class AppStateOpening : public AppStateFixture
{
protected:
    // left and right keep the full paths of L and R, used to build expected locations. E is
    // reached through tree.path("E").
    void SetUp() override
    {
        AppStateFixture::SetUp();
        tree.folder("L/sub/");
        tree.folder("R/");
        tree.folder("E/");
        for (const char *file : {"L/a.txt", "L/b.txt", "L/data.bin", "L/sub/inner.txt", "R/r.txt"})
            tree.file(file, 3);
        left = tree.path("L");
        right = tree.path("R");
    }

    // Panes on the given folders with the opener recorded.
    AppState &start(const QStringList &leftTabs, const QStringList &rightTabs, PaneSide active = PaneSide::left)
    {
        // The session is stored before makeState so that the new state reads these tabs and this
        // side when it is created.
        storeSession(leftTabs, rightTabs, active);
        AppState &state = makeState();
        // The recorder captures this, so openResult is read at the moment of each open. Assigning
        // it later in a test makes only the opens after that point fail.
        state.setOpener([this](const QStringList &paths, const QString &id) {
            opened.append({paths, id});
            return openResult;
        });
        return state;
    }

    static FileItem displayed(const PaneModel &pane, const QString &path)
    {
        // displayRow gives a negative row when the path is not shown. EXPECT_GE records the
        // failure but lets the test go on, with an empty FileItem instead of a read out of range.
        const qsizetype row = pane.displayRow(path);
        EXPECT_GE(row, 0) << path.toStdString();
        return row >= 0 ? pane.displayItems().at(row) : FileItem{};
    }

    TempTree tree;
    QString left;
    QString right;
    // Every request the recording opener received, in order.
    QList<OpenRequest> opened;
    // What the recorder returns for each open; while it is empty, every open succeeds and no
    // notice appears.
    QList<OpenWithError> openResult;
};

TEST_F(AppStateOpening, ActivatingEntersFoldersGoesUpAndOpensFiles)
{
    // The right side starts active, so activating a left entry shows the side switching.
    AppState &state = start({left}, {right}, PaneSide::right);
    list(*state.leftPane());

    // A folder of the inactive pane: that side becomes active, then the pane enters it.
    state.activate(displayed(*state.leftPane(), left + "/sub"), PaneSide::left);
    EXPECT_EQ(state.activeSide(), PaneSide::left);
    ASSERT_TRUE(panetest::waitForListing(*state.leftPane()));
    EXPECT_EQ(state.leftPane()->activeTab().location, left + "/sub");
    // Entering a folder appends it to the tab's history after the old location.
    EXPECT_EQ(state.leftPane()->activeTab().history, (QStringList{left, left + "/sub"}));

    // The parent entry goes up with the folder left behind under the cursor.
    const FileItem parent = state.leftPane()->displayItems().first();
    ASSERT_TRUE(parent.isParentEntry);
    state.activate(parent, PaneSide::left);
    ASSERT_TRUE(panetest::waitForListing(*state.leftPane()));
    EXPECT_EQ(state.leftPane()->activeTab().location, left);
    EXPECT_EQ(state.leftPane()->cursorURL(), left + "/sub");

    // A file opens in its default application; the pane stays.
    state.activate(displayed(*state.leftPane(), left + "/a.txt"), PaneSide::left);
    EXPECT_EQ(opened, (QList<OpenRequest>{{{left + "/a.txt"}, {}}}));
    EXPECT_EQ(state.leftPane()->activeTab().location, left);
    EXPECT_FALSE(state.notice());
}

TEST_F(AppStateOpening, ActivateCursorOpensTheEntryUnderTheCursor)
{
    AppState &state = start({"/"}, {left}, PaneSide::left);
    // Nothing displayed (not listed yet, and "/" has no parent entry): nothing happens.
    state.activateCursor();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(state.leftPane()->activeTab().location, "/");

    // The side is switched and the right pane listed so that a cursor can be placed on its
    // entries.
    state.setActiveSide(PaneSide::right);
    list(*state.rightPane());
    state.rightPane()->setCursorURL(left + "/b.txt");
    state.activateCursor();
    EXPECT_EQ(opened, (QList<OpenRequest>{{{left + "/b.txt"}, {}}}));

    // The right pane shows L, so L/sub is an entry there, and activating it enters the folder
    // instead of opening it.
    state.rightPane()->setCursorURL(left + "/sub");
    state.activateCursor();
    ASSERT_TRUE(panetest::waitForListing(*state.rightPane()));
    EXPECT_EQ(state.rightPane()->activeTab().location, left + "/sub");
}

TEST_F(AppStateOpening, SearchResultsOpenFilesAndEnterFolders)
{
    // Both panes show R while the results below hold entries of L, so any change of location comes
    // only from activating them.
    AppState &state = start({right}, {right});
    QList<SearchMatch> matches;
    for (const QString &path : {left + "/a.txt", left + "/sub"})
        matches.append({*FileItem::load(path), false});
    state.leftPane()->showSearchResults(matches, "a", tree.root());
    ASSERT_TRUE(state.leftPane()->activeTab().isSearchResults());
    ASSERT_TRUE(panetest::waitForListing(*state.leftPane()));

    state.activate(displayed(*state.leftPane(), left + "/a.txt"), PaneSide::left);
    EXPECT_EQ(opened, (QList<OpenRequest>{{{left + "/a.txt"}, {}}}));
    // Opening a file from the results leaves the search tab in place.
    EXPECT_TRUE(state.leftPane()->activeTab().isSearchResults());

    state.activate(displayed(*state.leftPane(), left + "/sub"), PaneSide::left);
    ASSERT_TRUE(panetest::waitForListing(*state.leftPane()));
    EXPECT_EQ(state.leftPane()->activeTab().location, left + "/sub");
    // Entering a folder from the results turns the tab back into a plain folder tab.
    EXPECT_FALSE(state.leftPane()->activeTab().isSearchResults());
}

TEST_F(AppStateOpening, OpeningTheSelectionUsesTheDefaultOrTheChosenApplication)
{
    AppState &state = start({left}, {right});
    list(*state.leftPane());
    // Nothing is selected: no request is made and no notice is set.
    state.openSelection();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(state.notice());

    state.leftPane()->setSelection({left + "/b.txt", left + "/a.txt"});
    const QList<FileItem> selection = state.leftPane()->selectedItems();
    // The expected order is taken from selectedItems, not from the order passed to setSelection,
    // so the check does not depend on how the selection orders its entries.
    const QStringList inOrder{selection.at(0).url, selection.at(1).url};
    state.openSelection();
    // With an id the same paths go to that application; without one the recorded id stays empty.
    state.openSelection(QStringLiteral("viewer.desktop"));
    EXPECT_EQ(opened, (QList<OpenRequest>{{inOrder, {}}, {inOrder, "viewer.desktop"}}));

    // What could not be opened is said, not swallowed.
    openResult = {{OpenWithError::Code::NoApplication, inOrder.at(0), "There is no application set to open it."}};
    // The recorder now reports one NoApplication error. Its message becomes the notice's message,
    // under the title "Could not open".
    state.openSelection();
    ASSERT_TRUE(state.notice());
    EXPECT_EQ(state.notice()->title, "Could not open");
    EXPECT_EQ(state.notice()->message, "There is no application set to open it.");
}

TEST_F(AppStateOpening, AFileWithoutAnApplicationGivesANotice)
{
    // No opener is set here, so the real open path runs and asks FakeCatalog for the type and the
    // default application.
    CatalogScope scope;
    storeSession({left}, {right});
    AppState &state = makeState();
    list(*state.leftPane());

    // The item is looked at and its application started off the GUI thread.
    state.activate(displayed(*state.leftPane(), left + "/a.txt"), PaneSide::left);
    // The launch shows up only after the answers are delivered. The default found for a.txt is the
    // viewer, so it launches with "viewer.desktop".
    ASSERT_TRUE(deliverAnswers());
    EXPECT_EQ(scope.catalog.launches, (QList<OpenRequest>{{{left + "/a.txt"}, "viewer.desktop"}}));
    EXPECT_FALSE(state.notice());

    state.activate(displayed(*state.leftPane(), left + "/data.bin"), PaneSide::left);
    EXPECT_FALSE(state.notice()); // not known yet
    ASSERT_TRUE(deliverAnswers());
    ASSERT_TRUE(state.notice());
    EXPECT_EQ(state.notice()->title, "Could not open");
    EXPECT_EQ(state.notice()->message, "There is no application set to open \u201cdata.bin\u201d.");
    // data.bin was never launched, so only the a.txt launch is recorded.
    EXPECT_EQ(scope.catalog.launches.size(), 1);

    // Several at once: each started on its own in the selection's order, and
    // every failure said, gone items included.
    state.setNotice(std::nullopt);
    state.leftPane()->setSelection({left + "/b.txt", left + "/data.bin", left + "/a.txt"});
    QStringList selected;
    for (const FileItem &item : state.leftPane()->selectedItems())
        selected.append(item.url);
    // The file is removed after the selection is taken, so a.txt is still selected but is gone
    // when it is opened.
    ASSERT_TRUE(QFile::remove(left + "/a.txt"));
    state.openSelection();
    ASSERT_TRUE(deliverAnswers());
    // mid(1) skips the earlier a.txt launch. Only b.txt is launched now, on its own and with the
    // viewer.
    EXPECT_EQ(scope.catalog.launches.mid(1), (QList<OpenRequest>{{{left + "/b.txt"}, "viewer.desktop"}}));
    ASSERT_TRUE(state.notice());
    QStringList expected;
    // The expected lines follow the selection's order. b.txt succeeded and adds no line, data.bin
    // has no application and a.txt no longer exists. The lines are joined with newlines into one
    // message.
    for (const QString &path : selected) {
        if (path.endsWith("/data.bin"))
            expected.append("There is no application set to open \u201cdata.bin\u201d.");
        else if (path.endsWith("/a.txt"))
            expected.append("\u201ca.txt\u201d no longer exists.");
    }
    EXPECT_EQ(state.notice()->message, expected.join('\n'));
}

TEST_F(AppStateOpening, QuickLookPreviewsTheFirstSelectedItem)
{
    AppState &state = start({left}, {right});
    list(*state.leftPane());
    // With nothing selected, quick look clears a URL that was set beforehand.
    state.setQuickLookURL(left + "/a.txt");
    state.quickLookSelection();
    EXPECT_FALSE(state.quickLookURL());

    state.leftPane()->setSelection({left + "/b.txt", left + "/a.txt", left + "/sub"});
    state.quickLookSelection();
    // Three entries are selected, one of them a folder; the preview goes to the first one in
    // selectedItems.
    EXPECT_EQ(state.quickLookURL(), state.leftPane()->selectedItems().first().url);
}

TEST_F(AppStateOpening, TabsMoveWithinAPaneButTheFirstStays)
{
    // The right side is active, so the checks below show that moving tabs within the left pane
    // does not change the side.
    AppState &state = start({left, left + "/sub", right}, {right}, PaneSide::right);
    const QList<PaneTab> tabs = state.leftPane()->tabs();
    // Counts stored keys from here on; only the two moves that succeed may store the session.
    WriteLog writes(*defaults);

    // The first tab cannot be moved, whatever the target index.
    EXPECT_FALSE(state.moveTab({PaneSide::left, tabs.at(0).id}, PaneSide::left, 3));
    // Worked example: the tabs are L, L/sub, R, and moving R to index 1 gives L, R, L/sub.
    EXPECT_TRUE(state.moveTab({PaneSide::left, tabs.at(2).id}, PaneSide::left, 1));
    EXPECT_EQ(tabLocations(*state.leftPane()), (QStringList{left, right, left + "/sub"}));
    // An index past the end appends.
    EXPECT_TRUE(state.moveTab({PaneSide::left, tabs.at(2).id}, PaneSide::left, std::numeric_limits<qsizetype>::max()));
    // R now sits at index 1, so appending it brings back the starting order L, L/sub, R.
    EXPECT_EQ(tabLocations(*state.leftPane()), (QStringList{left, left + "/sub", right}));
    // An id that no pane holds is refused.
    EXPECT_FALSE(state.moveTab({PaneSide::left, QUuid::createUuid()}, PaneSide::left, 1));
    EXPECT_EQ(state.activeSide(), PaneSide::right);
    EXPECT_EQ(writes.count(QStringLiteral("workspaceSession.v1")), 2);
}

TEST_F(AppStateOpening, TabsMoveToTheOtherPaneWhichBecomesActive)
{
    // Left tabs are L, L/sub and R; right tabs are R and E.
    AppState &state = start({left, left + "/sub", right}, {right, tree.path("E")}, PaneSide::left);
    const QList<PaneTab> tabs = state.leftPane()->tabs();

    // The pinned first tab and an unknown tab change nothing, not even the side.
    EXPECT_FALSE(state.moveTab({PaneSide::left, tabs.at(0).id}, PaneSide::right, 1));
    EXPECT_FALSE(state.moveTab({PaneSide::left, QUuid::createUuid()}, PaneSide::right, 1));
    EXPECT_EQ(state.activeSide(), PaneSide::left);
    EXPECT_EQ(state.leftPane()->tabs().size(), 3);
    EXPECT_EQ(state.rightPane()->tabs().size(), 2);

    // From the menu: appended at the end.
    EXPECT_TRUE(state.moveTab({PaneSide::left, tabs.at(1).id}, PaneSide::right, std::numeric_limits<qsizetype>::max()));
    EXPECT_EQ(state.activeSide(), PaneSide::right);
    EXPECT_EQ(tabLocations(*state.leftPane()), (QStringList{left, right}));
    EXPECT_EQ(tabLocations(*state.rightPane()), (QStringList{right, tree.path("E"), left + "/sub"}));
    EXPECT_EQ(state.rightPane()->activeTabID(), tabs.at(1).id);

    // Dropped at a position: inserted there, and back to the left side.
    const QUuid moved = tabs.at(1).id;
    // Dropped at index 1 of the left pane, it lands right after the pinned first tab.
    EXPECT_TRUE(state.moveTab({PaneSide::right, moved}, PaneSide::left, 1));
    EXPECT_EQ(state.activeSide(), PaneSide::left);
    EXPECT_EQ(tabLocations(*state.leftPane()), (QStringList{left, left + "/sub", right}));
    EXPECT_EQ(state.leftPane()->tabs().at(1).id, moved);

    // The stored session follows.
    const auto session = WorkspaceSessionState::decode(*defaults->dataValue(QStringLiteral("workspaceSession.v1")));
    ASSERT_TRUE(session);
    EXPECT_EQ(session->leftPane.folderPaths, (QStringList{left, left + "/sub", right}));
    EXPECT_EQ(session->rightPane.folderPaths, (QStringList{right, tree.path("E")}));
    EXPECT_EQ(session->activeSide, PaneSide::left);
}

TEST_F(AppStateOpening, DropsCopyOnlyLocalItemsFromOtherFolders)
{
    // The left pane shows E. here.txt is created in it after the state starts, and both panes are
    // listed so that a reload of either one can be seen.
    AppState &state = start({tree.path("E")}, {right});
    const QString empty = tree.path("E");
    tree.file("E/here.txt", 1);
    list(*state.leftPane());
    list(*state.rightPane());
    // Counts every loading change of the right pane; it must stay zero, because the copy targets
    // the left pane only.
    SignalCounter rightLoads(state.rightPane(), &PaneModel::isLoadingChanged);

    // Only items already in the folder, or nothing local: refused.
    EXPECT_FALSE(state.acceptDropped({QUrl::fromLocalFile(empty + "/here.txt")}, PaneSide::left));
    // An https URL and a file URL that names another host are both not local.
    EXPECT_FALSE(state.acceptDropped({QUrl("https://example.com/a.txt"), QUrl("file://otherhost" + left + "/a.txt")},
                                     PaneSide::left));
    EXPECT_FALSE(state.acceptDropped({}, PaneSide::left));
    EXPECT_TRUE(state.operationCenter()->operations().isEmpty());

    // A mix: only the others are copied, and only this pane reloads.
    EXPECT_TRUE(state.acceptDropped({QUrl::fromLocalFile(empty + "/here.txt"), QUrl::fromLocalFile(left + "/a.txt"),
                                     QUrl("http://example.com" + left + "/b.txt"), QUrl::fromLocalFile(left + "/sub/")},
                                    PaneSide::left));
    // Of the four URLs, here.txt is already in E and the http one is not a file URL. That leaves
    // one operation copying two items: a.txt and the sub folder.
    ASSERT_EQ(state.operationCenter()->operations().size(), 1);
    EXPECT_EQ(state.operationCenter()->operations().first().total, 2);
    // Waits until the copy is done and the left pane lists three names: a.txt, here.txt and sub.
    ASSERT_TRUE(testutil::waitUntil([&] {
        return state.operationCenter()->activeOperations().isEmpty()
            && panetest::names(state.leftPane()->items()).size() == 3;
    }));
    EXPECT_EQ(QDir(empty).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{"a.txt", "here.txt", "sub"}));
    EXPECT_EQ(rightLoads.count(), 0);
    EXPECT_FALSE(state.notice());
    EXPECT_EQ(state.activeSide(), PaneSide::left);
}

// Some desktops name this machine in the file URLs of a drag; those are local files.
TEST_F(AppStateOpening, ADropNamingThisMachineIsCopied)
{
    AppState &state = start({tree.path("E")}, {right});
    list(*state.leftPane());
    // The machine's own host name in a file URL is taken as local, so the copy goes ahead.
    const QString host = QSysInfo::machineHostName();
    ASSERT_FALSE(host.isEmpty());
    EXPECT_TRUE(state.acceptDropped({QUrl("file://" + host + left + "/a.txt")}, PaneSide::left));
    ASSERT_TRUE(testutil::waitUntil([&] { return state.operationCenter()->activeOperations().isEmpty(); }));
    EXPECT_EQ(QDir(tree.path("E")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"a.txt"});
}

TEST_F(AppStateOpening, AFolderDroppedIntoItselfIsRefusedWithANotice)
{
    struct Case {
        const char *name;
        QString shown;
    };
    for (const Case &c : {Case{"onto the pane showing it", left + "/sub"}, Case{"onto its subfolder", left + "/sub"}}) {
        SCOPED_TRACE(c.name);
        // The first case drops L/sub onto a pane that shows L/sub itself. The second drops L onto
        // a pane that shows L/sub, its subfolder. Both drops are accepted and start a copy.
        const QString dropped = QString(c.name) == QLatin1String("onto its subfolder") ? left : left + "/sub";
        AppState &state = start({right}, {c.shown});
        EXPECT_TRUE(state.acceptDropped({QUrl::fromLocalFile(dropped)}, PaneSide::right));
        // The copy ends with a notice titled "Copy did not finish". L/sub still holds only
        // inner.txt, so nothing was copied into it.
        ASSERT_TRUE(testutil::waitUntil(
            [&] { return state.operationCenter()->activeOperations().isEmpty() && state.notice().has_value(); }));
        EXPECT_EQ(state.notice()->title, "Copy did not finish");
        EXPECT_EQ(QDir(left + "/sub").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"inner.txt"});
    }
}

TEST_F(AppStateOpening, ItemsOpenedBeforeTheStateExistsAreShownDuringCreation)
{
    // Handed over before the state exists: a path that does not exist, an https URL, and a file
    // URL whose path cleans to L/a.txt.
    coordinator.appendPending({QUrl::fromLocalFile(tree.path("missing"))});
    coordinator.appendPending({QUrl("https://example.com" + right), QUrl::fromLocalFile(left + "/./sub/../a.txt")});
    AppState &state = start({right}, {right}, PaneSide::right);

    // Creation takes all pending URLs at once.
    EXPECT_TRUE(coordinator.pendingURLs().isEmpty());
    ASSERT_TRUE(deliverAnswers()); // the items were looked at off the GUI thread
    // Only L/a.txt is opened. The left pane gets a new tab on its folder L after R and becomes
    // active, with the cursor and the selection on a.txt.
    EXPECT_EQ(state.activeSide(), PaneSide::left);
    EXPECT_EQ(tabLocations(*state.leftPane()), (QStringList{right, left}));
    EXPECT_EQ(state.leftPane()->activeTab().location, left);
    ASSERT_TRUE(panetest::waitForListing(*state.leftPane()));
    EXPECT_EQ(state.leftPane()->cursorURL(), left + "/a.txt");
    EXPECT_EQ(state.leftPane()->selection(), QSet<QString>{left + "/a.txt"});
    // The session reflects what was opened.
    const auto session = WorkspaceSessionState::decode(*defaults->dataValue(QStringLiteral("workspaceSession.v1")));
    ASSERT_TRUE(session);
    EXPECT_EQ(session->activeSide, PaneSide::left);
    EXPECT_EQ(session->leftPane.folderPaths, (QStringList{right, left}));
}

TEST_F(AppStateOpening, ItemsOpenedLaterReuseTabsAndSkipWhatIsMissing)
{
    AppState &state = start({left, right}, {right}, PaneSide::right);
    // The state installs a handler on the coordinator, and later items go through it.
    ASSERT_TRUE(coordinator.handler());
    QList<SearchMatch> matches{{*FileItem::load(left + "/sub/inner.txt"), false}};
    // The search tab has L/sub as its root, but it does not count as a tab showing that folder.
    state.leftPane()->showSearchResults(matches, "inner", left + "/sub");
    state.setActiveSide(PaneSide::right);
    // Tab count once the search tab is there.
    const int tabCount = int(state.leftPane()->tabs().size());

    // Nothing that exists: nothing changes at all.
    coordinator.handler()({QUrl::fromLocalFile(tree.path("gone")), QUrl::fromLocalFile(tree.path("gone/too"))});
    ASSERT_TRUE(deliverAnswers());
    EXPECT_EQ(state.activeSide(), PaneSide::right);
    EXPECT_EQ(state.leftPane()->tabs().size(), tabCount);

    // A folder a tab shows already: that tab; then a folder only a search tab shows: a new tab.
    coordinator.handler()({QUrl::fromLocalFile(right + "/"), QUrl::fromLocalFile(left + "/sub")});
    ASSERT_TRUE(deliverAnswers());
    EXPECT_EQ(state.activeSide(), PaneSide::left);
    EXPECT_EQ(state.leftPane()->tabs().size(), tabCount + 1);
    EXPECT_EQ(state.leftPane()->activeTab().location, left + "/sub");
    EXPECT_FALSE(state.leftPane()->activeTab().isSearchResults());

    // R alone reuses its tab again: the count stays the same and that tab becomes active.
    coordinator.handler()({QUrl::fromLocalFile(right)});
    ASSERT_TRUE(deliverAnswers());
    EXPECT_EQ(state.leftPane()->tabs().size(), tabCount + 1);
    EXPECT_EQ(state.leftPane()->activeTab().location, right);

    // Once the state is gone the handler does nothing.
    m_state.reset();
    // With the state reset, calling the handler must change nothing, and delivering its answers
    // must still succeed.
    coordinator.handler()({QUrl::fromLocalFile(left)});
    ASSERT_TRUE(deliverAnswers());
}

} // namespace
